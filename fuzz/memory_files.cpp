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
#include <string_view>
#include <vector>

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
  os_file fd;
  std::shared_ptr<memory_file> file;
  file_access access;
  size_t position = 0;  // where write_all writes, unless it appends
};

constexpr os_file kFirst = 1000;

// Every run makes and removes the same few files: their names' entries,
// the open files and the files themselves (with the room of their bytes)
// are kept for the next, so that a run allocates nothing of its own here.
// A name whose file was removed keeps its entry, empty.
std::map<std::string, std::shared_ptr<memory_file>, std::less<>> names;
// Few at a time, so a search costs less than a map's node.
std::vector<open_file> opened;
// Every file made so far; one that only this holds is free for the next.
std::vector<std::shared_ptr<memory_file>> made;
os_file next_fd = kFirst;
uint64_t next_index = 1;

// -1 with errno set to e.
int failed(int e) {
  errno = e;
  return -1;
}

open_file* find(os_file f) {
  for (open_file& o : opened)
    if (o.fd == f) return &o;
  errno = EBADF;
  return nullptr;
}

// The file named name, or null.
std::shared_ptr<memory_file>* named(std::string_view name) {
  auto it = names.find(name);
  return it == names.end() || it->second == nullptr ? nullptr : &it->second;
}

// A new empty file: a free one of those made before when there is one.
std::shared_ptr<memory_file> new_file() {
  std::shared_ptr<memory_file> file;
  for (const std::shared_ptr<memory_file>& m : made)
    if (m.use_count() == 1) {
      file = m;
      break;
    }
  if (file == nullptr) file = made.emplace_back(new memory_file);
  file->bytes.clear();
  file->index = next_index++;
  file->locked_by = -1;
  return file;
}

os_file open_as(const std::shared_ptr<memory_file>& file, file_access access) {
  opened.push_back({next_fd, file, access, 0});
  return next_fd++;
}

os_file open_name(const char* name, file_access access) {
  std::shared_ptr<memory_file>* file = named(name);
  return file == nullptr ? failed(ENOENT) : open_as(*file, access);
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
  if (named(name) != nullptr) return failed(EEXIST);
  auto it = names.find(std::string_view(name));
  if (it == names.end()) it = names.emplace(name, nullptr).first;
  it->second = new_file();
  return open_as(it->second, access);
}

bool file_remove(const char* name) {
  std::shared_ptr<memory_file>* file = named(name);
  if (file != nullptr) file->reset();
  return true;
}

bool file_close(os_file f) {
  open_file* o = find(f);
  if (o == nullptr) return false;
  if (o->file->locked_by == f) o->file->locked_by = -1;
  if (o != &opened.back()) *o = std::move(opened.back());
  opened.pop_back();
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
  std::shared_ptr<memory_file>* file = named(name);
  return file != nullptr && id.volume == 1 && (*file)->index == id.index;
}

// The flat folder holds no links.
os_file file_open_followed(const std::string& path, followed_path* way) {
  *way = followed_path{};
  way->path = path;
  return file_open_read(path.c_str());
}

// One program at a time: the lock is always free.
os_file change_lock(const char*) {
  return open_as(new_file(), file_access::read_write);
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
  std::shared_ptr<memory_file>* made_tmp = named(tmp_name);
  open_file* t = find(*tmp);
  if (made_tmp == nullptr || t == nullptr) {
    if (t != nullptr) file_close(*tmp);
    *tmp = -1;
    file_remove(tmp_name);
    return replaced::failed;
  }
  std::shared_ptr<memory_file> file = std::move(*made_tmp);
  auto it = names.find(std::string_view(name));
  if (it == names.end()) it = names.emplace(name, nullptr).first;
  it->second = std::move(file);
  if (data == nullptr) {
    file_close(*tmp);
  } else {
    if (*data >= 0) file_close(*data);
    *data = *tmp;
  }
  *tmp = -1;
  return replaced::ok;
}
