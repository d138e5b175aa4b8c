// The record table and the data file behind it.
#include "store/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "console/console.h"

// Records are DATA[0..i_entry-1]; DATA[i_entry] is the staging slot while
// the table is not full.
staff_record DATA[kCapacity];
// Number of records in DATA; grows only when a save has succeeded.
int i_entry = 0;
// The open data file (O_APPEND), or -1; always the file named kDataFile.
int fp = -1;

namespace {

// Holds the flock that keeps a second program out of this directory.
int lock_fd = -1;
// Length of the data file as the last load or save left it.
off_t file_size = 0;
// Whether the file's last byte is a line end (or the file is empty).
bool ends_in_newline = true;
// Set when a failed fsync or cut-back left the file's state unknown, or
// when the lock file holds no note: the next save then writes the whole
// table afresh instead of appending.
bool must_rewrite = false;
// Whether this run has put its note in the lock file (see note_start).
bool noted = false;

std::string errno_text() { return strerror(errno); }

// Writes all of p, looping over short writes and interruptions.
bool write_all(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Makes a created or renamed name in the working directory durable.
bool sync_dir() {
  int d = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  bool ok = fsync(d) == 0;
  return close(d) == 0 && ok;
}

// The record's line as the file holds it.
std::string line_of(const staff_record& r) {
  std::string s = r.ID;
  for (const char* f : {"", r.name, r.basic_salary, r.post_salary, r.allowance,
                        r.medical_insurance, r.housing_fund})
    s.append("\t").append(f);
  return s + "\t" + std::to_string(r.total_salary) + "\n";
}

bool fail(std::string* err, const std::string& why) {
  *err = why;
  return false;
}

// Creates name (it must not exist) with mode 0600 whatever the umask, so
// that a restrictive one cannot leave a file the next start cannot write.
int create_private(const char* name, int flags) {
  int fd = open(name, flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || fchmod(fd, 0600) == 0) return fd;
  int e = errno;
  close(fd);
  errno = e;
  return -1;
}

// Opens the lock file, creating it when missing.
int open_lock() {
  int fd = create_private(kLockFile, O_RDWR);
  if (fd >= 0 || errno != EEXIST) return fd;
  return open(kLockFile, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

bool lock_directory(std::string* err) {
  lock_fd = open_lock();
  if (lock_fd < 0)
    return fail(err, "无法打开锁文件 student_data.txt.lock：" + errno_text());
  int r;
  do r = flock(lock_fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  if (errno == EWOULDBLOCK)
    return fail(err, "数据文件正在被另一个程序使用，请稍后再试。");
  return fail(err, "无法锁定数据文件 student_data.txt：" + errno_text());
}

// Opens the data file, creating it when missing; refuses a symbolic link,
// which a rewrite's rename would silently replace by a plain file.
bool open_data(std::string* err) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
  fp = open(kDataFile, kFlags);
  if (fp < 0 && errno == ENOENT) {
    say_line("FILE");
    fp = create_private(kDataFile, kFlags);
    if (fp >= 0 && !sync_dir())
      return fail(err,
                  "无法保存新建的数据文件 student_data.txt：" + errno_text());
  }
  if (fp < 0 && errno == ELOOP)
    return fail(err,
                "数据文件 student_data.txt 是符号链接，为安全起见不予使用。");
  if (fp < 0)
    return fail(err, "无法打开数据文件 student_data.txt：" + errno_text());
  struct stat st;
  if (fstat(fp, &st) != 0 || !S_ISREG(st.st_mode))
    return fail(err, "数据文件 student_data.txt 不是普通文件。");
  return true;
}

// Reads the whole file open as fd.
bool read_all(int fd, std::string* bytes) {
  char chunk[65536];
  for (off_t off = 0;;) {
    ssize_t n = pread(fd, chunk, sizeof chunk, off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->append(chunk, static_cast<size_t>(n));
    off += n;
  }
}

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// Parses a whole total: an optional sign and digits within 32 bits.
bool parse_total(const std::string& s, int* total) {
  size_t k = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (k == s.size() || s.size() - k > 10) return false;
  long long v = 0;
  for (; k < s.size(); k++) {
    if (s[k] < '0' || s[k] > '9') return false;
    v = v * 10 + (s[k] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  *total = static_cast<int>(v);
  return true;
}

std::string record_error(int number, const std::string& problem) {
  return "数据文件 student_data.txt 第 " + std::to_string(number) + " 条记录" +
         problem + "，无法载入。文件未作改动，请检查后再启动。";
}

// Stores the eight columns of record number (1-based) into DATA[slot].
bool store_columns(const std::string* col, int number, staff_record* r,
                   std::string* err) {
  char* field[] = {r->ID,          r->name,      r->basic_salary,
                   r->post_salary, r->allowance, r->medical_insurance,
                   r->housing_fund};
  for (int c = 0; c < 7; c++) {
    if (col[c].size() >= kFieldSize)
      return fail(err, record_error(number, "的第 " + std::to_string(c + 1) +
                                                " 列超过99个字节"));
    // We never write a NUL byte; the field would end at it and then be
    // saved as a shorter, or empty, column.
    if (col[c].find('\0') != std::string::npos)
      return fail(err, record_error(number, "的第 " + std::to_string(c + 1) +
                                                " 列含有空字节"));
    memcpy(field[c], col[c].c_str(), col[c].size() + 1);
  }
  if (!parse_total(col[7], &r->total_salary))
    return fail(err, record_error(number, "的总工资不是32位范围内的整数"));
  return true;
}

// While a run has the data file open, the lock file notes where the run's
// own writing begins: the file's length when it was loaded or last
// rewritten. Between saves a run keeps the file ending in a line end, so
// after a run that did not close, a tail without line end that starts at
// or past the noted offset is an append cut short, even when its columns
// look whole ("...\t21" of "...\t2100\n"); a tail that starts before it
// was there already, as a file written by hand may end without a line end.
// The note needs no fsync: a line is cut short only when the process dies
// inside the append, and the kernel keeps what a dead process wrote.

// The offset a run that did not close has noted, or -1.
long long noted_start() {
  std::string note;
  long long at = -1;
  if (lock_fd < 0 || !read_all(lock_fd, &note) || note.empty()) return -1;
  auto [p, e] = std::from_chars(note.data(), note.data() + note.size(), at);
  bool whole =
      e == std::errc() && p + 1 == note.data() + note.size() && *p == '\n';
  return whole ? at : -1;
}

// Notes that this run's writing begins at file_size.
bool note_start() {
  std::string note = std::to_string(file_size) + "\n";
  return lock_fd >= 0 && ftruncate(lock_fd, 0) == 0 &&
         pwrite(lock_fd, note.data(), note.size(), 0) ==
             static_cast<ssize_t>(note.size());
}

// How many leading bytes of the data file to load: all, unless the last
// run left an append cut short at the end.
size_t before_cut_append(const std::string& bytes) {
  long long start = noted_start();
  if (start < 0 || bytes.empty() || bytes.back() == '\n') return bytes.size();
  size_t nl = bytes.rfind('\n');
  size_t tail = nl == std::string::npos ? 0 : nl + 1;
  return static_cast<long long>(tail) >= start ? tail : bytes.size();
}

}  // namespace

void store_reset() {
  memset(DATA, 0, sizeof DATA);
  i_entry = 0;
  fp = -1;
  lock_fd = -1;
  file_size = 0;
  ends_in_newline = true;
  must_rewrite = false;
  noted = false;
}

bool store_lock(std::string* err) { return lock_directory(err); }

bool store_open(std::string* err) {
  if (unlink(kTempFile) != 0 && errno != ENOENT)
    return fail(err,
                "无法删除遗留的临时文件 student_data.txt.tmp：" + errno_text());
  return open_data(err);
}

bool parse_records(const std::string& bytes, size_t* keep, std::string* err) {
  i_entry = 0;
  *keep = bytes.size();
  size_t whole_end = 0;  // just past the last whole record's columns
  for (size_t p = 0;;) {
    std::string col[8];
    size_t first = 0;
    int n = 0;
    for (; n < 8; n++) {
      while (p < bytes.size() && space(bytes[p])) p++;
      if (p == bytes.size()) break;
      if (n == 0) first = p;
      size_t start = p;
      while (p < bytes.size() && !space(bytes[p])) p++;
      col[n].assign(bytes, start, p - start);
    }
    if (n == 0) return true;
    int number = i_entry + 1;
    if (n < 8) {
      // A save cut short by a crash leaves an unfinished last line that
      // holds nothing else; cutting a line that starts with a whole record
      // would drop that record from the file but not from the table.
      size_t nl = bytes.rfind('\n');
      size_t last_line = nl == std::string::npos ? 0 : nl + 1;
      bool torn = first >= last_line && whole_end <= last_line;
      if (!torn)
        return fail(err, record_error(number, "只有 " + std::to_string(n) +
                                                  " 列，应为8列"));
      *keep = last_line;
      return true;
    }
    if (i_entry == kCapacity)
      return fail(err, record_error(number, "超出了1000条记录的上限"));
    if (!store_columns(col, number, &DATA[i_entry], err)) return false;
    i_entry++;
    whole_end = p;
  }
}

bool init(std::string* err) {
  std::string bytes;
  if (!read_all(fp, &bytes))
    return fail(err, "无法读取数据文件 student_data.txt：" + errno_text());
  size_t keep;
  if (!parse_records(bytes.substr(0, before_cut_append(bytes)), &keep, err))
    return false;
  if (keep < bytes.size()) {
    if (ftruncate(fp, static_cast<off_t>(keep)) != 0 || fsync(fp) != 0)
      return fail(err, "无法修复数据文件 student_data.txt：" + errno_text());
    say_line("数据文件末尾有一条未保存完整的记录，已略去。");
  }
  file_size = static_cast<off_t>(keep);
  ends_in_newline = keep == 0 || bytes[keep - 1] == '\n';
  // Without the note a cut-short append could not be told apart, so then
  // every save rewrites the file instead.
  noted = note_start();
  must_rewrite = !noted;
  return true;
}

namespace {

// Cuts the file back to its length before a failed save.
void cut_back() {
  if (ftruncate(fp, file_size) != 0) must_rewrite = true;
}

bool append(const staff_record& r) {
  std::string line = ends_in_newline ? std::string() : std::string("\n");
  line += line_of(r);
  if (!write_all(fp, line)) {
    cut_back();
    return false;
  }
  if (fsync(fp) != 0) {
    // The kernel may have dropped the pages; a second fsync could lie.
    must_rewrite = true;
    cut_back();
    return false;
  }
  file_size += static_cast<off_t>(line.size());
  ends_in_newline = true;
  return true;
}

}  // namespace

namespace {

// Gives the temporary file t the data file's owner, group and mode, so
// that replacing the file changes none of them. Only root can give a file
// away, so fchown is called only when they differ.
bool take_owner_and_mode(int t) {
  struct stat old, tmp;
  if (fstat(fp, &old) != 0 || fstat(t, &tmp) != 0) return false;
  if ((old.st_uid != tmp.st_uid || old.st_gid != tmp.st_gid) &&
      fchown(t, old.st_uid, old.st_gid) != 0)
    return false;
  // After fchown, which may clear the set-ID bits.
  return fchmod(t, old.st_mode & 07777) == 0;
}

}  // namespace

bool file_rewrite(int n) {
  std::string all;
  for (int k = 0; k < n; k++) all += line_of(DATA[k]);
  int t = open(kTempFile,
               O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
               0600);
  if (t < 0) return false;
  // Only a complete, durable copy may replace the file.
  if (!take_owner_and_mode(t) || !write_all(t, all) || fsync(t) != 0 ||
      rename(kTempFile, kDataFile) != 0) {
    close(t);
    unlink(kTempFile);
    return false;
  }
  // The new file holds the name now: every later save must go to it.
  if (fp >= 0) close(fp);
  fp = t;
  file_size = static_cast<off_t>(all.size());
  ends_in_newline = true;
  bool synced = sync_dir();
  // Appends must start past the noted offset; should the note not move,
  // later saves rewrite instead, and none can be cut short.
  noted = note_start();
  must_rewrite = !synced || !noted;
  return synced;
}

void file_resync() {
  if (must_rewrite) must_rewrite = !file_rewrite(i_entry);
}

bool file_save(int i) {
  bool ok = i < i_entry || must_rewrite
                ? file_rewrite(i < i_entry ? i_entry : i + 1)
                : append(DATA[i]);
  // No part of a new record reported unsaved may stay in the file.
  if (!ok && i == i_entry) file_resync();
  report_saved(ok);
  return ok;
}

void report_saved(bool ok) {
  if (ok) {
    say("保存成功！");
    return;
  }
  RED();
  say_line("保存失败，数据未能写入文件！");
  GREEN();
}

void store_close() {
  // A save whose failure could not be undone gets one more try at leaving
  // the file as the operator was told it is.
  if (fp >= 0) file_resync();
  // An orderly close leaves nothing unfinished; should the note stay, the
  // next start only looks harder at a last line without line end.
  if (noted) noted = ftruncate(lock_fd, 0) != 0;  // still true: it stayed
  if (fp >= 0) close(fp);
  if (lock_fd >= 0) close(lock_fd);
  fp = -1;
  lock_fd = -1;
}
