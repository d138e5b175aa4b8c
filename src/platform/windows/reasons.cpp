// The reasons of failed Windows file calls, as the operator reads them.
#include "platform/windows/reasons.h"

#include <windows.h>

namespace {

// One text for two codes, the sharing and the lock violation, so both read alike.
constexpr const char kInUse[] = "文件正被其他程序使用，请关闭该程序后重试";
constexpr const char kFull[] = "磁盘空间已满，请腾出空间后重试";

/* code                       words */
constexpr struct {
  DWORD code;
  // Points at static storage, so what reason_words returns stays valid until exit and must not be
  // freed.
  const char* words;
} kReasons[] = {
    {ERROR_SHARING_VIOLATION, kInUse},
    {ERROR_LOCK_VIOLATION, kInUse},
    {ERROR_FILE_READ_ONLY, "文件为只读，请在文件属性中取消只读"},
    {ERROR_ACCESS_DENIED, "没有访问权限，请在文件属性的“安全”中检查权限"},
    {ERROR_FILE_NOT_FOUND, "找不到文件"},
    {ERROR_PATH_NOT_FOUND, "找不到文件夹"},
    {ERROR_DISK_FULL, kFull},
    {ERROR_HANDLE_DISK_FULL, kFull},
    {ERROR_FILENAME_EXCED_RANGE, "路径太长，请换一个路径较短的文件夹"},
    {ERROR_WRITE_PROTECT, "磁盘有写保护，请取消写保护后重试"},
};

}  // namespace

const char* reason_words(unsigned long code) {
  // The first matching row wins; a second row for the same code would never be reached.
  for (const auto& r : kReasons)
    if (r.code == code) return r.words;
  // ERROR_SUCCESS ends here too, having no row.
  return nullptr;
}
