// A table file into the data file, through the store.
#include "import/import.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "console/console.h"
#include "console/encoding.h"
#include "platform/files.h"
#include "store/format.h"
#include "store/store.h"

namespace {

// More than any table of kCapacity records takes, even in UTF-16 with
// every cell quoted; a bigger file is no table of ours.
constexpr size_t kMaxTableBytes = 16 << 20;

// The table as the import leaves it: the records loaded, replaced in place
// and added at the end; DATA only gets it for the rewrite.
staff_record staged[kCapacity];

// Says a problem of the whole import on standard error, naming the
// program; returns kExitFailure.
int complain(const std::string& message) {
  return fatal("velmora-import：" + message);
}

// The same after closing the store, which holds the lock.
int close_and_complain(const std::string& message) {
  store_close();
  return complain(message);
}

// Reads the table file at path whole, following a link but never hanging
// on a FIFO.
bool read_table_file(const std::string& path, std::string* bytes,
                     std::string* err) {
  int fd = file_open_read(path.c_str());
  if (fd < 0) {
    *err = "无法打开文件 " + name_text(path) + "：" + last_error_text();
    return false;
  }
  file_info info;
  bool ok = file_info_of(fd, &info) && info.regular;
  if (!ok) *err = "文件 " + name_text(path) + " 不是普通文件。";
  if (ok && !read_all(fd, bytes, kMaxTableBytes + 1)) {
    *err = "无法读取文件 " + name_text(path) + "：" + last_error_text();
    ok = false;
  }
  if (ok && bytes->size() > kMaxTableBytes) {
    *err = "文件 " + name_text(path) + " 太大，不是职工表。";
    ok = false;
  }
  file_close(fd);  // read only: nothing a failed close could lose
  return ok;
}

// The encoding of the data file's text: as init decided it when loaded,
// else as init will decide it for the new, empty file.
bool data_encoding(bool loaded, encoding* e, std::string* err) {
  if (loaded) {
    *e = store_encoding();
    return true;
  }
  std::optional<encoding> forced;
  return file_encoding_setting(&forced, err) &&
         decide_file_encoding("", kDataFile, forced, console_encoding(), e,
                              err);
}

// One problem as a line of the report.
std::string problem_line(const table_problem& p) {
  std::string where =
      p.line > 0 ? "第 " + std::to_string(p.line) + " 行" : "整个文件";
  if (!p.column.empty()) where += "，列“" + p.column + "”";
  return "  " + where + "：" + p.reason + "。";
}

// The problems of the cells and of the IDs together, by line; those of
// the whole file last.
std::vector<table_problem> in_line_order(
    std::vector<table_problem> all, const std::vector<table_problem>& more) {
  all.insert(all.end(), more.begin(), more.end());
  auto key = [](const table_problem& p) {
    return p.line > 0 ? p.line : INT_MAX;
  };
  std::stable_sort(all.begin(), all.end(),
                   [&](const table_problem& a, const table_problem& b) {
                     return key(a) < key(b);
                   });
  return all;
}

// Tells every problem, then that nothing was written; returns kExitFailure.
int refuse(const import_request& r, const std::vector<table_problem>& all) {
  std::string head = "velmora-import：文件 ";
  std::string tail = " 有 " + std::to_string(all.size()) +
                     " 处问题，未导入任何记录，数据文件未作改动：";
  say_error_around(head.c_str(), r.path.c_str(), tail.c_str());
  for (const table_problem& p : all) say_error(problem_line(p).c_str());
  return kExitFailure;
}

// The line that tells the operator what became of one record.
std::string change_line(const table_change& c, bool dry_run) {
  std::string at = "第 " + std::to_string(c.line) + " 行：";
  std::string id = "ID 为“" + c.id + "”的记录";
  switch (c.what) {
    case table_change::added:
      return at + (dry_run ? "将添加 " : "添加 ") + id;
    case table_change::replaced:
      return at + (dry_run ? "将替换" : "替换") + "数据文件中 " + id;
    default:
      return at + "数据文件中已有 " + id + "，保留原记录，跳过此行";
  }
}

struct tally {
  int added = 0, replaced = 0, skipped = 0;
};

tally report_changes(const std::vector<table_change>& changes, bool dry_run) {
  tally t;
  for (const table_change& c : changes) {
    int* count[] = {&t.added, &t.replaced, &t.skipped};
    (*count[c.what])++;
    if (c.what != table_change::added || dry_run)
      say_line(change_line(c, dry_run).c_str());
  }
  return t;
}

std::string counts(const tally& t) {
  return "添加 " + std::to_string(t.added) + " 条，替换 " +
         std::to_string(t.replaced) + " 条，跳过 " + std::to_string(t.skipped) +
         " 条";
}

// Whether the data file exists; the store creates it only to write it.
bool data_file_exists() {
  int fd = file_open_read(kDataFile);
  if (fd >= 0) file_close(fd);
  return fd >= 0 || errno != ENOENT;
}

// Opens and loads the data file as velmora does.
bool load(std::string* err) { return store_open(err) && init(err); }

// Writes staged[0..n-1] as the data file. The store's rewrite either
// leaves the old file or puts the new one in place; after a failure the
// file's identity tells which, so that the operator is told the truth.
int write_table(int n, const tally& t) {
  memcpy(DATA, staged, sizeof(staff_record) * static_cast<size_t>(n));
  i_entry = n;
  file_info before;
  bool known = file_info_of(fp, &before);
  if (file_rewrite(n)) {
    store_close();
    say_line(("已导入：" + counts(t) + "；数据文件现有 " + std::to_string(n) +
              " 条记录。")
                 .c_str());
    return kImported;
  }
  std::string why = last_error_text();
  if (known && file_is(kDataFile, before.id))
    return close_and_complain("无法写入数据文件（" + why +
                              "），未导入任何记录，数据文件未作改动。");
  // The new table stands but its folder is not synced; the close tries
  // the rewrite once more.
  return close_and_complain("数据文件已换成导入后的表，但未能确认已写入磁盘（" +
                            why + "），请检查磁盘后再用 velmora 查看。");
}

// The records of the file that the import writes: those added or
// replaced. changes is merge_records' when it refused none: one for each
// record, in their order.
std::vector<table_record> written(const std::vector<table_record>& records,
                                  const std::vector<table_change>& changes) {
  std::vector<table_record> w;
  for (size_t k = 0; k < records.size(); k++)
    if (changes[k].what != table_change::skipped) w.push_back(records[k]);
  return w;
}

// Adds a problem unless staged[0..n-1], written in GBK, loads as GBK
// again: the loader decides the file's encoding from its bytes, and GBK
// text that reads as UTF-8 would have velmora misread or refuse the file.
void check_read_back(const std::vector<table_record>& records,
                     const std::vector<table_change>& changes, int n,
                     std::vector<table_problem>* problems) {
  std::optional<encoding> forced;
  encoding e;
  std::string err;
  std::string all = table_text(staged, n, kLineEnd, false);
  if (file_encoding_setting(&forced, &err) &&
      decide_file_encoding(all, kDataFile, forced, console_encoding(), &e,
                           &err) &&
      e == encoding::gbk)
    return;
  std::vector<table_problem> found = utf8_lookalikes(written(records, changes));
  // Else text already held tips the balance once a record is replaced.
  if (found.empty())
    found.push_back({0, "",
                     "导入后的数据文件会被 velmora 当作 UTF-8 读取或无法载入（"
                     "可设环境变量 " +
                         std::string(kFileEncodingVariable) + "=gbk）"});
  problems->insert(problems->end(), found.begin(), found.end());
}

// Stages the new table: the table's records checked in the data file's
// encoding and merged into a copy of the loaded one, staged[0..*n-1].
// False after telling every problem, the store closed then.
bool stage(const import_request& r, const std::string& text, bool loaded,
           int* n, std::vector<table_change>* changes) {
  std::string err;
  table_options o{r.separator, encoding::utf8};
  if (!data_encoding(loaded, &o.to, &err)) {
    close_and_complain(err);
    return false;
  }
  std::vector<table_record> records;
  std::vector<table_problem> problems, clashes;
  bool readable = read_table(text, o, &records, &problems);
  *n = i_entry;
  memcpy(staged, DATA, sizeof staged);
  // The good rows' IDs are checked too, so that one run tells everything.
  bool mergeable =
      merge_records(records, r.policy, staged, n, changes, &clashes);
  if (readable && mergeable && o.to == encoding::gbk)
    check_read_back(records, *changes, *n, &clashes);
  if (readable && clashes.empty()) return true;
  store_close();
  refuse(r, in_line_order(problems, clashes));
  return false;
}

// Ends a dry run, or an import with nothing to write, without writing.
int unchanged(const import_request& r, const tally& t) {
  store_close();
  say_line(((r.dry_run ? "试运行：将" : "没有需要写入的记录：") + counts(t) +
            "；数据文件未作改动。")
               .c_str());
  return kImported;
}

}  // namespace

int import_table(const import_request& r) {
  std::string bytes, err, text;
  if (!read_table_file(r.path, &bytes, &err)) return complain(err);
  table_encoding used;
  table_problem bad;
  if (!decode_table(bytes, r.from, &text, &used, &bad)) return refuse(r, {bad});
  store_reset();
  if (!store_lock(&err)) return close_and_complain(err);
  bool existed = data_file_exists();
  if (existed && !load(&err)) return close_and_complain(err);
  int n;
  std::vector<table_change> changes;
  if (!stage(r, text, existed, &n, &changes)) return kExitFailure;
  tally t = report_changes(changes, r.dry_run);
  if (r.dry_run || t.added + t.replaced == 0) return unchanged(r, t);
  // Created only now, so that a refused import leaves no new file behind.
  if (!existed && !load(&err)) return close_and_complain(err);
  if (!existed && i_entry != 0)
    return close_and_complain(
        "数据文件在导入期间被其他程序创建，未导入任何记录。");
  return write_table(n, t);
}
