// The record table and the data file behind it.
#include "store/store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/console.h"
#include "console/encoding.h"
#include "platform/files.h"
#include "store/format.h"
#include "trust/trust.h"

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
// Whether the file begins with a byte order mark, which rewrites keep.
bool byte_order_mark = false;
// The encoding of the file's text, as init decided it.
encoding text_encoding = encoding::gbk;
// Whether VELMORA_FILE_ENCODING named it, rather than the bytes deciding
// it, which the next load would weigh again.
bool encoding_forced = false;
// Set when a failed fsync or cut-back left the file's state unknown: the
// next save then writes the whole table afresh instead of appending.
bool must_rewrite = false;
// How many of DATA's slots, from the first, a load may have written;
// store_reset clears those and the ones saves used, and no more, since
// clearing the whole table costs a start every page of it.
int slots_loaded = 0;
// Whether the lock file may hold a note (see note_append): set when one is
// written, and when init found one, until it is known to be cleared.
bool note_left = false;
// Whether the lock file is kNoteWidth bytes long, so that a note or its
// blanks go over what it holds in place; otherwise it is emptied.
bool note_sized = false;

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

// Sets *err to why, the operator's message; false, for the caller to return.
bool fail(std::string* err, const std::string& why) {
  *err = why;
  return false;
}

// Gives up the file *f, refused for why, untouched.
bool close_refused(int* f, std::string* err, const std::string& why) {
  file_close(*f);  // nothing written: nothing a failed close could lose
  *f = -1;
  return fail(err, why);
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

// Whether f, just opened as name, may hold the records or the note: a
// plain file of the running user or the folder's owner that nobody else
// may change and that has no other name, so that no write of the run can
// reach a file of someone else's. Otherwise closes f, sets *f to -1 and
// says why.
bool trusted(int* f, const char* name, const std::string& shown,
             file_info* info, std::string* err) {
  folder_info folder;
  if (!file_info_of(*f, info) || !folder_info_of(name, &folder)) {
    std::string why = "无法检查" + shown + "：" + last_error_text();
    return close_refused(f, err, why);
  }
  if (!info->regular) return close_refused(f, err, shown + " 不是普通文件。");
  distrust d = judge_file(*info, folder, kRecordsRule);
  if (d == distrust::none) return true;
  return close_refused(f, err, distrust_message(d, shown, name, *info));
}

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
  if (!trusted(&fp, kDataFile, kData, &info, err)) return false;
  data_id = info.id;
  return true;
}

// What the lock file holds once a note has served: a note's width of
// blanks, so that the next note is written over it in place.
const std::string kNoteBlank = std::string(kNoteWidth - 1, ' ') + "\n";

// Blanks the lock file's note in place, or empties a lock file of another
// length; true when it then holds no note.
bool clear_note() {
  note_left = note_sized ? !write_all_at(lock_fd, kNoteBlank, 0)
                         : !file_cut(lock_fd, 0);
  return !note_left;
}

// Notes that an append's line begins at offset at. False when the note
// could not be put down whole: the append must not go ahead then.
bool note_append(int64_t at) {
  // Written over an older note, a failed write could leave a mix of both.
  if (note_left && !clear_note()) return false;
  note_left = true;
  // Even a write that fails part way leaves at most kNoteWidth bytes.
  note_sized = true;
  if (write_all_at(lock_fd, append_note(at), 0)) return true;
  clear_note();
  return false;
}

}  // namespace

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
  int used = std::max(slots_loaded, std::min(i_entry + 1, kCapacity));
  memset(DATA, 0, static_cast<size_t>(used) * sizeof DATA[0]);
  slots_loaded = 0;
  i_entry = 0;
  fp = -1;
  lock_fd = -1;
  file_size = 0;
  ends_in_newline = true;
  line_end = kLineEnd;
  byte_order_mark = false;
  text_encoding = encoding::gbk;
  encoding_forced = false;
  must_rewrite = false;
  note_left = false;
  note_sized = false;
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
    file_info info;
    if (!trusted(&lock_fd, kLockFile, kLock, &info, err)) return false;
    if (!take_flock(err)) return false;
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

namespace {

// Reads the data file piece by piece into *reader, up to one byte more
// than a table can be, so that a file that grew meanwhile is refused too.
bool read_table(table_reader* reader, long long append_at, std::string* err) {
  for (int64_t off = 0;;) {
    size_t room_size;
    char* room = reader->room(&room_size);
    room_size =
        std::min(room_size, kMaxFileBytes + 1 - static_cast<size_t>(off));
    int64_t got = read_at(fp, room, room_size, off);
    if (got < 0)
      return fail(err, "无法读取" + kData + "：" + last_error_text());
    if (got == 0) return reader->finish(append_at, err);
    off += got;
    if (!size_acceptable(off, kDataFile, err) ||
        !reader->took(static_cast<size_t>(got), err))
      return false;
  }
}

}  // namespace

bool init(std::string* err) {
  file_info info;
  // No table is that large: such a file is refused before it is read.
  if (!file_info_of(fp, &info))
    return fail(err, "无法读取" + kData + "：" + last_error_text());
  if (!size_acceptable(info.size, kDataFile, err)) return false;
  std::string note;
  bool note_read = read_all(lock_fd, &note, kNoteMax);
  text_survey survey;
  table_reader reader(kDataFile, DATA, &survey,
                      static_cast<size_t>(std::max<int64_t>(info.size, 0)));
  bool loaded = read_table(&reader, note_read ? noted_append(note) : -1, err);
  i_entry = reader.count();
  slots_loaded = std::min(i_entry + 1, kCapacity);
  if (!loaded) return false;
  std::optional<encoding> forced;
  if (!file_encoding_setting(&forced, err) ||
      !decide_file_encoding(survey, kDataFile, forced, console_encoding(),
                            &text_encoding, err) ||
      !no_c1_controls(survey, kDataFile, text_encoding, err))
    return false;
  encoding_forced = forced.has_value();
  byte_order_mark = reader.byte_order_mark();
  size_t keep = reader.kept();
  if (keep < reader.size()) {
    if (!file_cut(fp, static_cast<int64_t>(keep)) || !file_sync(fp))
      return fail(err, "无法修复" + kData + "：" + last_error_text());
    say_line("数据文件末尾有一条未保存完整的记录，已略去。");
  }
  file_size = static_cast<int64_t>(keep);
  ends_in_newline = reader.ends_in_line_end();
  line_end = reader.line_end(kLineEnd);
  // The note has served; left behind, it could cut a line that is later
  // added by hand at that offset. (A refused file keeps it, as it keeps
  // everything.) A note of an older build, of another length, is emptied.
  note_sized = note_read && note.size() == kNoteWidth;
  note_left = !note_read || !(note.empty() || note == kNoteBlank);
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
  line += file_size == 0 ? table_text(&r, 1, line_end, false)
                         : record_line(r, line_end);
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

encoding store_encoding() { return text_encoding; }

bool store_reads_back(std::string_view text) {
  return text_encoding != encoding::gbk || encoding_forced ||
         !proves_utf8(text);
}

bool file_rewrite(int n) {
  if (!still_ours()) return false;
  std::string all = table_text(DATA, n, line_end, byte_order_mark);
  // The replacement keeps the data file's owner, group and mode, so that
  // replacing the file changes none of them.
  int t = file_create_replacement(kTempFile, fp, true);
  // Only which file it is: its rights are the old file's.
  file_id made;
  if (t < 0 || !file_id_of(t, &made) || !write_all(t, all)) {
    if (t >= 0) file_close(t);
    file_remove(kTempFile);
    return false;
  }
  replaced r = file_replace(&fp, &t, kTempFile, kDataFile);
  if (r == replaced::failed) return false;
  data_id = made;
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
