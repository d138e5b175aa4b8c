// The record table and the data file behind it.
#include "store/store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/token.h"
#include "platform/files.h"

// The table, its count and the data file, as store.h describes them.
staff_record DATA[kCapacity];
int i_entry = 0;
int fp = -1;

namespace {

// Holds the flock that keeps a second program out of this directory.
int lock_fd = -1;
// Length of the data file as the last load or save left it.
int64_t file_size = 0;
// Whether the file's last byte is a line end (or the file is empty).
bool ends_in_newline = true;
// The line end of the file's lines: the one its first line ends in, or
// this system's own while it has none, so that a file made on the other
// system keeps the line ends it has.
std::string line_end = kLineEnd;
// Set when a failed fsync or cut-back left the file's state unknown: the
// next save then writes the whole table afresh instead of appending.
bool must_rewrite = false;
// Whether the lock file may hold a note (see note_append): set when one is
// written, and when init found one, until it is known to be cleared.
bool note_left = false;

// The data file and the lock file this run opened; set with fp and lock_fd.
file_id data_id{}, lock_id{};
// Set once either name no longer refers to the file this run opened:
// another program moved, removed or replaced it, so the run no longer
// knows what the file holds or whether another program writes it too.
// Nothing more of the run is written then.
bool lost = false;

// The files as the operator's messages name them.
const std::string kData = std::string("数据文件 ") + kDataFile;
const std::string kLock = std::string("锁文件 ") + kLockFile;

// The record's line as the file holds it.
bool fail(std::string* err, const std::string& why) {
  *err = why;
  return false;
}

// Opens the data file again after a replacement that could not (another
// program held the new file for longer than the file layer waits).
bool reopen_data() {
  fp = file_open(kDataFile, file_access::append);
  file_info info;
  if (fp >= 0 && file_info_of(fp, &info) && info.id.volume == data_id.volume &&
      info.id.index == data_id.index)
    return true;
  if (fp >= 0) file_close(fp);
  fp = -1;
  return false;
}

// Whether both names still refer to the files this run opened, once not,
// never again; and the data file is open.
bool still_ours() {
  if (!lost)
    lost = !file_is(kDataFile, data_id) || !file_is(kLockFile, lock_id);
  return !lost && (fp >= 0 || reopen_data());
}

// Opens the lock file, creating it when missing.
int open_lock() {
  int fd = file_create_private(kLockFile, file_access::read_write);
  if (fd >= 0 || errno != EEXIST) return fd;
  return file_open(kLockFile, file_access::read_write);
}

constexpr const char kBusy[] = "数据文件正在被另一个程序使用，请稍后再试。";
// Tries at locking a lock file that keeps being replaced meanwhile.
constexpr int kLockTries = 10;

// Takes the flock on lock_fd.
bool take_flock(std::string* err) {
  bool busy;
  if (file_lock(lock_fd, &busy)) return true;
  if (busy) return fail(err, kBusy);
  return fail(err, "无法锁定" + kData + "：" + last_error_text());
}

// Opens the data file, creating it when missing; refuses a symbolic link,
// which a rewrite's rename would silently replace by a plain file.
bool open_data(std::string* err) {
  fp = file_open(kDataFile, file_access::append);
  if (fp < 0 && errno == ENOENT) {
    say_line("FILE");
    fp = file_create_private(kDataFile, file_access::append);
    if (fp >= 0 && !dir_sync_of(kDataFile))
      return fail(err, "无法保存新建的" + kData + "：" + last_error_text());
  }
  if (fp < 0 && errno == ELOOP)
    return fail(err, kData + " 是符号链接，为安全起见不予使用。");
  if (fp < 0) return fail(err, "无法打开" + kData + "：" + last_error_text());
  file_info info;
  if (!file_info_of(fp, &info) || !info.regular)
    return fail(err, kData + " 不是普通文件。");
  data_id = info.id;
  return true;
}

// A NUL byte is no separator in the file: a column holding one is refused.
bool space(char c) { return is_space(static_cast<unsigned char>(c)); }

// The operator's message on a file that cannot be loaded, given what it
// names: where the problem is and what it is.
std::string load_error(const std::string& what) {
  return kData + " " + what + "，无法载入。文件未作改动，请检查后再启动。";
}

std::string record_error(int number, const std::string& problem) {
  return load_error("第 " + std::to_string(number) + " 条记录" + problem);
}

// Reads the data file's columns in order, knowing their lines.
struct column_reader {
  const std::string& bytes;
  size_t p = 0;
  int line = 1;             // the line of the column last read
  size_t line_start = 0;    // where that line begins
  int first_line = 1;       // the line the record last begun begins on
  size_t record_start = 0;  // where that line begins
};

// Reads the next column into *col; false at the end of the bytes.
bool next_column(column_reader* r, std::string* col) {
  const std::string& b = r->bytes;
  for (; r->p < b.size() && space(b[r->p]); r->p++) {
    if (b[r->p] != '\n') continue;
    r->line++;
    r->line_start = r->p + 1;
  }
  if (r->p == b.size()) return false;
  size_t start = r->p;
  while (r->p < b.size() && !space(b[r->p])) r->p++;
  col->assign(b, start, r->p - start);
  return true;
}

// Whether another column follows the one last read on its line.
bool column_follows_on_line(const column_reader& r) {
  for (size_t p = r.p; p < r.bytes.size() && r.bytes[p] != '\n'; p++)
    if (!space(r.bytes[p])) return true;
  return false;
}

// How many columns the line that begins at offset from holds.
int columns_on_line(const std::string& bytes, size_t from) {
  int n = 0;
  for (size_t p = from; p < bytes.size() && bytes[p] != '\n'; p++)
    if (!space(bytes[p]) && (p == from || space(bytes[p - 1]))) n++;
  return n;
}

std::string line_has(const std::string& bytes, int line, size_t start) {
  return "第 " + std::to_string(line) + " 行有 " +
         std::to_string(columns_on_line(bytes, start)) + " 列";
}

// A record would begin inside the line r is on, after one that began on
// that line or went on to it from an earlier one. Either line may be the
// one the hand got wrong, so then both are named.
std::string mid_line_error(const column_reader& r) {
  std::string here = line_has(r.bytes, r.line, r.line_start);
  if (r.first_line == r.line) return load_error(here + "，应为8列");
  return load_error(line_has(r.bytes, r.first_line, r.record_start) + "、" +
                    here + "，应为每行8列");
}

// Editors elsewhere may begin a UTF-8 file with it; it is no part of the
// first ID.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Reads up to eight columns of the record that r is at into *n columns of
// col. False with *err set when the next record would begin inside a
// line, which would shift every column after it; that is checked before
// the columns are, since it explains what is wrong with them.
bool read_record(column_reader* r, std::string* col, int* n, std::string* err) {
  for (*n = 0; *n < 8 && next_column(r, &col[*n]); ++*n) {
    if (*n > 0) continue;
    r->first_line = r->line;
    r->record_start = r->line_start;
  }
  if (*n == 8 && column_follows_on_line(*r))
    return fail(err, mid_line_error(*r));
  return true;
}

// Stores the eight columns of record number (1-based) into DATA[slot].
bool store_columns(const std::string* col, int number, staff_record* r,
                   std::string* err) {
  for (int c = 0; c < kTextFields; c++) {
    if (col[c].size() >= kFieldSize)
      return fail(err, record_error(number, "的第 " + std::to_string(c + 1) +
                                                " 列超过99个字节"));
    // We never write a NUL byte; the field would end at it and then be
    // saved as a shorter, or empty, column.
    if (col[c].find('\0') != std::string::npos)
      return fail(err, record_error(number, "的第 " + std::to_string(c + 1) +
                                                " 列含有空字节"));
    memcpy(text_field(*r, c), col[c].c_str(), col[c].size() + 1);
  }
  if (!parse_int32(col[7], &r->total_salary))
    return fail(err, record_error(number, "的总工资不是32位范围内的整数"));
  return true;
}

// The lock file holds a note only while an append is in progress:
// "append at X\n", X being the offset where the record's line begins. It
// is written before the append and cleared (the lock file emptied) once
// the line is durable or cut off again. So at the next start, a last line
// without line end that begins exactly at the noted offset is an append
// cut short, even when its columns look whole ("...\t21" of
// "...\t2100\n"); any other such line was written by hand, and is loaded
// or refused like any other line. The note needs no fsync: a line is cut
// short only when the process dies inside the append, and the kernel keeps
// what a dead process wrote.
constexpr char kNoteHead[] = "append at ";
// More than any note holds; a longer lock file holds none.
constexpr size_t kNoteMax = 64;

// The offset that note names, or -1 when it is no whole note.
long long noted_append(const std::string& note) {
  const size_t head = sizeof kNoteHead - 1;
  if (note.size() <= head || note.size() >= kNoteMax ||
      note.compare(0, head, kNoteHead) != 0 || note.back() != '\n')
    return -1;
  const char* end = note.data() + note.size() - 1;
  long long at = -1;
  auto [p, e] = std::from_chars(note.data() + head, end, at);
  return e == std::errc() && p == end ? at : -1;
}

// Empties the lock file; true when it then holds no note.
bool clear_note() {
  note_left = !file_cut(lock_fd, 0);
  return !note_left;
}

// Notes that an append's line begins at offset at. False when the note
// could not be put down whole: the append must not go ahead then.
bool note_append(int64_t at) {
  // Written over an older note, a shorter one would leave a mix of both.
  if (note_left && !clear_note()) return false;
  note_left = true;
  if (write_all_at(lock_fd, kNoteHead + std::to_string(at) + "\n", 0))
    return true;
  clear_note();
  return false;
}

// How many leading bytes of the data file to load: all, unless the last
// line has no line end and begins where an append was noted.
size_t kept_length(const std::string& bytes, long long append_at) {
  if (append_at < 0 || bytes.empty() || bytes.back() == '\n')
    return bytes.size();
  size_t nl = bytes.rfind('\n');
  size_t last = nl == std::string::npos ? 0 : nl + 1;
  return static_cast<long long>(last) == append_at ? last : bytes.size();
}

// The line end that the first line of bytes ends in; this system's own
// when none ends.
std::string line_end_of(const std::string& bytes) {
  size_t nl = bytes.find('\n');
  if (nl == std::string::npos) return kLineEnd;
  return nl > 0 && bytes[nl - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

// The ID is followed by two tabs, as files of old have it.
std::string record_line(const staff_record& r) {
  std::string s;
  for (int k = 0; k < kTextFields; k++)
    s.append(text_field(r, k)).append(k == 0 ? "\t\t" : "\t");
  return s + std::to_string(r.total_salary) + line_end;
}

std::string table_text(const staff_record* records, int n) {
  std::string s;
  if (n > 0 && strncmp(records[0].ID, kByteOrderMark, 3) == 0)
    s = kByteOrderMark;
  for (int k = 0; k < n; k++) s += record_line(records[k]);
  return s;
}

int find_record(field_of field, const char* key, int from) {
  for (int k = from; k < i_entry; k++)
    if (strcmp(DATA[k].*field, key) == 0) return k;
  return -1;
}

void store_reset() {
  // Left open by a run that ended without store_close, they would keep
  // the lock, and so lock out the next run in this process.
  if (fp >= 0) file_close(fp);
  if (lock_fd >= 0) file_close(lock_fd);
  memset(DATA, 0, sizeof DATA);
  i_entry = 0;
  fp = -1;
  lock_fd = -1;
  file_size = 0;
  ends_in_newline = true;
  line_end = kLineEnd;
  must_rewrite = false;
  note_left = false;
  data_id = lock_id = {};
  lost = false;
}

bool store_lock(std::string* err) {
  for (int tries = 0; tries < kLockTries; tries++) {
    lock_fd = open_lock();
    // Removed between the try to create it and the one to open it.
    if (lock_fd < 0 && errno == ENOENT) continue;
    if (lock_fd < 0)
      return fail(err, "无法打开" + kLock + "：" + last_error_text());
    if (!take_flock(err)) return false;
    file_info info;
    if (!file_info_of(lock_fd, &info))
      return fail(err, "无法锁定" + kData + "：" + last_error_text());
    lock_id = info.id;
    // Replaced between the open and the flock, the file we locked keeps
    // nobody out: the next program opens the new one.
    if (file_is(kLockFile, lock_id)) return true;
    file_close(lock_fd);
    lock_fd = -1;
  }
  return fail(err, kBusy);
}

bool store_open(std::string* err) {
  if (!file_remove(kTempFile))
    return fail(err, std::string("无法删除遗留的临时文件 ") + kTempFile + "：" +
                         last_error_text());
  return open_data(err);
}

bool parse_records(const std::string& bytes, std::string* err) {
  i_entry = 0;
  column_reader r{bytes};
  if (bytes.compare(0, 3, kByteOrderMark) == 0) r.p = r.line_start = 3;
  for (;;) {
    std::string col[8];
    int n;
    if (!read_record(&r, col, &n, err)) return false;
    if (n == 0) return true;
    int number = i_entry + 1;
    if (n < 8)
      return fail(err, record_error(number, "只有 " + std::to_string(n) +
                                                " 列，应为8列"));
    if (i_entry == kCapacity)
      return fail(err,
                  record_error(number, "超出了" + std::to_string(kCapacity) +
                                           "条记录的上限"));
    if (!store_columns(col, number, &DATA[i_entry], err)) return false;
    i_entry++;
  }
}

bool init(std::string* err) {
  std::string bytes;
  if (!read_all(fp, &bytes))
    return fail(err, "无法读取" + kData + "：" + last_error_text());
  std::string note;
  bool note_read = read_all(lock_fd, &note, kNoteMax);
  size_t keep = kept_length(bytes, note_read ? noted_append(note) : -1);
  if (!parse_records(bytes.substr(0, keep), err)) return false;
  if (keep < bytes.size()) {
    if (!file_cut(fp, static_cast<int64_t>(keep)) || !file_sync(fp))
      return fail(err, "无法修复" + kData + "：" + last_error_text());
    say_line("数据文件末尾有一条未保存完整的记录，已略去。");
  }
  file_size = static_cast<int64_t>(keep);
  ends_in_newline = keep == 0 || bytes[keep - 1] == '\n';
  line_end = line_end_of(bytes.substr(0, keep));
  // The note has served; left behind, it could cut a line that is later
  // added by hand at that offset. (A refused file keeps it, as it keeps
  // everything.)
  note_left = !note_read || !note.empty();
  if (note_left) clear_note();
  return true;
}

namespace {

// Where the next appended line begins: past the line end that an append
// puts first when the file lacks one.
int64_t next_line_at() {
  return file_size +
         (ends_in_newline ? 0 : static_cast<int64_t>(line_end.size()));
}

// Cuts a failed append off the file, then clears its note; should the cut
// fail, the note stays, so that the line remains provably torn until the
// rewrite that follows replaces the file. Returns false.
bool undo_append() {
  if (!file_cut(fp, file_size)) {
    must_rewrite = true;
    return false;
  }
  clear_note();
  return false;
}

// Appends r's line; its note must be down already.
bool append(const staff_record& r) {
  std::string line = ends_in_newline ? std::string() : line_end;
  // The first line of the file is the one a byte order mark may precede.
  line += file_size == 0 ? table_text(&r, 1) : record_line(r);
  if (!write_all(fp, line)) return undo_append();
  if (!file_sync(fp)) {
    // The kernel may have dropped the pages; a second fsync could lie.
    must_rewrite = true;
    return undo_append();
  }
  file_size += static_cast<int64_t>(line.size());
  ends_in_newline = true;
  // Should this fail, the note names a line that ends in a line end, which
  // no start cuts; the next append or the close clears it.
  clear_note();
  return true;
}

}  // namespace

bool file_rewrite(int n) {
  if (!still_ours()) return false;
  std::string all = table_text(DATA, n);
  // The replacement keeps the data file's owner, group and mode, so that
  // replacing the file changes none of them.
  int t = file_create_replacement(kTempFile, fp, true);
  file_info info;
  if (t < 0 || !file_info_of(t, &info) || !write_all(t, all)) {
    if (t >= 0) file_close(t);
    file_remove(kTempFile);
    return false;
  }
  replaced r = file_replace(&fp, &t, kTempFile, kDataFile);
  if (r == replaced::failed) return false;
  data_id = info.id;
  file_size = static_cast<int64_t>(all.size());
  ends_in_newline = true;
  bool synced = r != replaced::unsynced;
  // The new file ends in a line end: no note can be about it.
  if (note_left) clear_note();
  // The one place that learns whether the file is the table again.
  must_rewrite = !synced;
  return synced;
}

namespace {

// After a failed save: when the failure may have left the file out of
// step with DATA[0..i_entry-1] (a failed cut-back, fsync or directory sync
// after the rename), replaces the file by that table. must_rewrite is
// cleared only by the rewrite that succeeds.
void file_resync() {
  if (must_rewrite) file_rewrite(i_entry);
}

// Saves r as record i_entry; the table grows only once it is durable.
bool add_record(const staff_record& r) {
  DATA[i_entry] = r;
  // Without its note a cut-short append could not be told from a line
  // written by hand, so then the file is rewritten instead.
  bool ok = must_rewrite || !note_append(next_line_at())
                ? file_rewrite(i_entry + 1)
                : append(r);
  if (ok) {
    i_entry++;
    return true;
  }
  // No part of a new record reported unsaved may stay in the file.
  file_resync();
  return false;
}

// Saves r in place of record i; the table keeps the old record unless
// the file has the new one. The whole file is rewritten so that the old
// line cannot come back.
bool replace_record(int i, const staff_record& r) {
  staff_record old = DATA[i];
  DATA[i] = r;
  if (file_rewrite(i_entry)) return true;
  DATA[i] = old;
  // A failure after the rename left the new table in the file.
  file_resync();
  return false;
}

// Tells the operator how a save went; busy is the reason when another
// program held a file for longer than the file layer waits, else empty.
void report_saved(bool ok, const std::string& busy) {
  if (ok) {
    say("保存成功！");
    return;
  }
  RED();
  say_line("保存失败，数据未能写入文件！");
  if (!busy.empty()) say_line((kData + "：" + busy + "。").c_str());
  if (lost)
    say_line((kData + " 或" + kLock +
              " 已被其他程序移走、删除或替换，本次运行不能再保存，请退出后"
              "重新启动程序。")
                 .c_str());
  GREEN();
}

}  // namespace

bool file_save(int i, const staff_record& r, const char* saved_note) {
  // r may be the staging slot, or the record it replaces.
  const staff_record fresh = r;
  bool ok = still_ours() &&
            (i < i_entry ? replace_record(i, fresh) : add_record(fresh));
  std::string busy = !ok && errno == EWOULDBLOCK ? last_error_text() : "";
  if (ok && saved_note != nullptr) say_line(saved_note);
  report_saved(ok, busy);
  return ok;
}

void store_close() {
  // A save whose failure could not be undone gets one more try at leaving
  // the file as the operator was told it is.
  if (fp >= 0) file_resync();
  // Nothing is in progress now; a note that could not be cleared before
  // gets one more try.
  if (note_left) clear_note();
  if (fp >= 0) file_close(fp);
  if (lock_fd >= 0) file_close(lock_fd);
  fp = -1;
  lock_fd = -1;
}
