// The fuzz build's files: src/platform/files.h kept in memory, so that a
// run spends its time on the program rather than on system calls. Every
// function of files.h has its counterpart here; names are files of one
// flat folder, and descriptors count from kFirst so that they are never
// the standard ones, which go to the system.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/posix/descriptors.h"

const char kLineEnd[] = "\n";
const bool kRecordRightsJudged = true;

namespace {

struct memory_file {
  std::string bytes;
  uint64_t index;
  // The open file that holds the lock, or -1.
  os_file locked_by = -1;
};

struct open_file {
  std::shared_ptr<memory_file> file;
  file_access access;
  size_t position = 0;  // where write_all writes, unless it appends
};

constexpr os_file kFirst = 1000;

std::map<std::string, std::shared_ptr<memory_file>> names;
std::map<os_file, open_file> opened;
os_file next_fd = kFirst;
uint64_t next_index = 1;

// -1 with errno set to e.
int failed(int e) {
  errno = e;
  return -1;
}

open_file* find(os_file f) {
  auto it = opened.find(f);
  if (it != opened.end()) return &it->second;
  errno = EBADF;
  return nullptr;
}

os_file open_as(const std::shared_ptr<memory_file>& file, file_access access) {
  opened[next_fd] = {file, access, 0};
  return next_fd++;
}

os_file open_name(const char* name, file_access access) {
  auto it = names.find(name);
  return it == names.end() ? failed(ENOENT) : open_as(it->second, access);
}

void put_at(memory_file* file, std::string_view bytes, size_t at) {
  if (file->bytes.size() < at + bytes.size())
    file->bytes.resize(at + bytes.size());
  file->bytes.replace(at, bytes.size(), bytes);
}

}  // namespace

std::string last_error_text() { return strerror(errno); }

os_file standard_input() { return STDIN_FILENO; }

os_file standard_output() { return STDOUT_FILENO; }

os_file file_open(const char* name, file_access access) {
  return open_name(name, access);
}

os_file file_open_read(const char* path) {
  return open_name(path, file_access::read_write);
}

os_file file_create_private(const char* name, file_access access) {
  if (names.count(name) != 0) return failed(EEXIST);
  auto file = std::make_shared<memory_file>();
  file->index = next_index++;
  names[name] = file;
  return open_as(file, access);
}

bool file_remove(const char* name) {
  names.erase(name);
  return true;
}

bool file_close(os_file f) {
  open_file* o = find(f);
  if (o == nullptr) return false;
  if (o->file->locked_by == f) o->file->locked_by = -1;
  opened.erase(f);
  return true;
}

// The standard descriptors are the system's: the export writes its table
// to standard output.
bool write_all(os_file f, std::string_view bytes) {
  if (f < kFirst) return write_descriptor(f, bytes);
  open_file* o = find(f);
  if (o == nullptr) return false;
  if (o->access == file_access::append) o->position = o->file->bytes.size();
  put_at(o->file.get(), bytes, o->position);
  o->position += bytes.size();
  return true;
}

bool write_all_at(os_file f, std::string_view bytes, int64_t off) {
  open_file* o = find(f);
  if (o == nullptr) return false;
  put_at(o->file.get(), bytes, static_cast<size_t>(off));
  return true;
}

bool read_all(os_file f, std::string* bytes, size_t limit) {
  open_file* o = find(f);
  if (o == nullptr) return false;
  const std::string& all = o->file->bytes;
  bytes->append(all, 0, std::min(limit, all.size()));
  return true;
}

int64_t read_at(os_file f, char* buf, size_t size, int64_t off) {
  open_file* o = find(f);
  if (o == nullptr) return -1;
  const std::string& all = o->file->bytes;
  size_t from = std::min(all.size(), static_cast<size_t>(off));
  size_t n = std::min(size, all.size() - from);
  memcpy(buf, all.data() + from, n);
  return static_cast<int64_t>(n);
}

bool file_sync(os_file f) { return find(f) != nullptr; }

bool dir_sync_of(const char*) { return true; }

bool file_cut(os_file f, int64_t size) {
  open_file* o = find(f);
  if (o == nullptr) return false;
  o->file->bytes.resize(static_cast<size_t>(size));
  return true;
}

bool file_info_of(os_file f, file_info* info) {
  open_file* o = find(f);
  if (o == nullptr) return false;
  *info = file_info{};
  info->id = {1, o->file->index};
  info->regular = true;
  info->size = static_cast<int64_t>(o->file->bytes.size());
  return true;
}

bool file_id_of(os_file f, file_id* id) {
  file_info info;
  if (!file_info_of(f, &info)) return false;
  *id = info.id;
  return true;
}

// Every file is the one user's, in a folder of that user's own.
user_id running_user() { return 0; }

std::string user_name(user_id user) { return std::to_string(user); }

bool folder_info_of(const char*, folder_info* info) {
  *info = folder_info{};
  return true;
}

std::string private_file_remedy(const std::string& path) {
  return "chmod 600 " + path;
}

bool file_is(const char* name, file_id id) {
  auto it = names.find(name);
  return it != names.end() && id.volume == 1 && it->second->index == id.index;
}

// The flat folder holds no links.
os_file file_open_followed(const std::string& path, followed_path* way) {
  *way = followed_path{};
  way->path = path;
  return file_open_read(path.c_str());
}

// One program at a time: the lock is always free.
os_file change_lock(const char*) {
  return open_as(std::make_shared<memory_file>(), file_access::read_write);
}

bool file_lock(os_file f, bool* busy) {
  open_file* o = find(f);
  *busy = o != nullptr && o->file->locked_by >= 0 && o->file->locked_by != f;
  if (o == nullptr || *busy) return false;
  o->file->locked_by = f;
  return true;
}

os_file file_create_replacement(const char* tmp_name, os_file like, bool) {
  if (like >= 0 && find(like) == nullptr) return -1;
  file_remove(tmp_name);
  return file_create_private(tmp_name, file_access::append);
}

replaced file_replace(os_file* data, os_file* tmp, const char* tmp_name,
                      const char* name) {
  auto it = names.find(tmp_name);
  open_file* t = find(*tmp);
  if (it == names.end() || t == nullptr) {
    if (t != nullptr) file_close(*tmp);
    *tmp = -1;
    file_remove(tmp_name);
    return replaced::failed;
  }
  names[name] = it->second;
  names.erase(it);
  if (data == nullptr) {
    file_close(*tmp);
  } else {
    if (*data >= 0) file_close(*data);
    *data = *tmp;
  }
  *tmp = -1;
  return replaced::ok;
}
