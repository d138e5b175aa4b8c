// The atomic output of an export.
#include "export/output.h"

#include "console/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/store.h"

namespace {

// The files of the data file's folder that velmora itself uses.
constexpr struct {
  const char* name;
  clash kind;
} kCompanions[] = {
    {kDataFile, clash::data},
    {kLockFile, clash::lock},
    {kTempFile, clash::temporary},
};

// Returns false so that a caller can set the message and report the failure in a single return
// statement.
bool fail(std::string* err, const std::string& message) {
  *err = message;
  return false;
}

// The failure of what, with the system's reason.
std::string failure(const std::string& what) {
  return what + "：" + last_error_text();
}

// Renames the written temporary file *t into place as out.
bool put_in_place(os_file* t, const std::string& tmp, const std::string& out,
                  std::string* err) {
  replaced r = file_replace(nullptr, t, tmp.c_str(), out.c_str());
  if (r == replaced::ok) return true;
  // Ok and failed are told apart from a third result, where the file already stands under its
  // final name and only the sync of its folder did not succeed. That result returns false too, but
  // its own message tells the operator that the file was written.
  if (r == replaced::failed)
    return fail(err, failure("无法写出 " + name_text(out)));
  return fail(err, failure("已写出 " + name_text(out) +
                           "，但其所在文件夹未能同步到磁盘"));
}

// Gives up the temporary file t (when open) with the message.
bool drop_temp(os_file t, const std::string& tmp, const std::string& message,
               std::string* err) {
  // The caller has built message, system reason included, before this function runs, so the close
  // and the removal below cannot change the error it reports.
  fail(err, message);
  // A negative t means the creation or the reopening failed, or that the handle was closed
  // earlier, as when write_output_with passes -1.
  if (t >= 0) file_close(t);
  file_remove(tmp.c_str());
  return false;
}

}  // namespace

clash output_clash(const std::string& path, const std::string& data) {
  // The data file read may have another name than kDataFile, so it is compared first; the names in
  // kCompanions are then looked up in its folder, and the first match decides.
  if (path_same_file(path, data)) return clash::data;
  std::string folder = path_folder(data);
  for (const auto& c : kCompanions)
    if (path_same_file(path, path_in(folder, c.name))) return c.kind;
  return clash::none;
}

std::string output_temp_name(const std::string& out) { return out + ".tmp"; }

bool write_output(const std::string& out, std::string_view bytes,
                  std::string* err) {
  std::string tmp = output_temp_name(out);
  os_file t = file_create_replacement(tmp.c_str(), -1, false);
  if (t < 0)
    return drop_temp(t, tmp, failure("无法创建临时文件 " + name_text(tmp)),
                     err);
  if (!write_all(t, bytes))
    return drop_temp(t, tmp, failure("无法写入临时文件 " + name_text(tmp)),
                     err);
  return put_in_place(&t, tmp, out, err);
}

bool write_output_with(const std::string& out, const output_filler& fill,
                       std::string* err) {
  std::string tmp = output_temp_name(out), name;
  os_file t = file_create_replacement(tmp.c_str(), -1, false);
  file_info made;
  // The identity is taken while the handle from the creation is still open; it is what the
  // reopened file is compared with after fill.
  if (t < 0 || !file_info_of(t, &made))
    return drop_temp(t, tmp, failure("无法创建临时文件 " + name_text(tmp)),
                     err);
  // Closed before fill runs, because the library opens the file again by name.
  if (!file_close(t))
    return drop_temp(-1, tmp, failure("无法创建临时文件 " + name_text(tmp)),
                     err);
  if (!path_for_runtime(tmp, &name)) {
    file_remove(tmp.c_str());
    return fail(
        err,
        "文件名 " + name_text(tmp) +
            " 含有 Windows 的 ANSI "
            "代码页无法表示的字符，且该文件没有短文件名；请换用别的文件名");
  }
  // The message in *err is the one fill has set, so only the temporary file is removed here.
  if (!fill(name.c_str(), err)) {
    file_remove(tmp.c_str());
    return false;
  }
  // Only the file created above, never one put at its name meanwhile.
  t = file_open(tmp.c_str(), file_access::read_write);
  if (t < 0)
    return drop_temp(t, tmp, failure("无法重新打开临时文件 " + name_text(tmp)),
                     err);
  file_info written;
  if (!file_info_of(t, &written) || written.id.volume != made.id.volume ||
      written.id.index != made.id.index)
    return drop_temp(t, tmp, "临时文件 " + name_text(tmp) + " 在写出时被换掉了",
                     err);
  return put_in_place(&t, tmp, out, err);
}
