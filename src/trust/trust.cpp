// The rules of trust.h over the facts of platform/files.h.
#include "trust/trust.h"

namespace {

// Whether owner may own a file of the run in folder: the running user may
// own anything it uses, and a folder's owner may rename or replace every
// name in it anyway.
bool owner_fits(user_id owner, const folder_info& folder) {
  return owner == running_user() || owner == folder.owner;
}

// The fix, for each reason; the file's path fills %p and the running
// user's name %u.
struct reason_text {
  distrust reason;
  const char* what;
  const char* fix;
};
constexpr reason_text kReasons[] = {
    {distrust::foreign_owner,
     "不是运行本程序的用户，也不是所在目录的所有者，不予使用。",
     "确认其内容无误后运行 chown %u %p 再试。"},
    {distrust::others_may_write, "可被所有者以外的用户修改，其内容不可信。",
     "请运行 chmod 600 %p 后再启动。"},
    {distrust::more_names,
     "还有别的名字（硬链接），写入它会同时改动别处的文件，不予使用。",
     "确认其内容无误后用副本代替它（cp -p %p %p.copy && mv %p.copy %p）再试。"},
    {distrust::link_owners, "链接和所指的文件属于不同的用户，不予使用。",
     "请用普通文件（chmod 600）代替这个符号链接后再试。"},
    {distrust::link_foreign,
     "链接既不属于运行本程序的用户，也不属于链接所在目录的所有者，不予使用。",
     "请用普通文件（chmod 600）代替这个符号链接后再试。"},
    {distrust::link_folder_open,
     "链接所在的目录或所指的文件所在的目录可被其他用户写入，不予使用。",
     "请用普通文件（chmod 600）代替这个符号链接后再试。"},
};

std::string filled(const char* pattern, const std::string& path) {
  std::string out;
  for (const char* p = pattern; *p != '\0'; p++) {
    if (p[0] == '%' && p[1] == 'p') {
      out += path;
      p++;
    } else if (p[0] == '%' && p[1] == 'u') {
      out += user_name(running_user());
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

bool is_link_reason(distrust d) {
  return d == distrust::link_owners || d == distrust::link_foreign ||
         d == distrust::link_folder_open;
}

}  // namespace

distrust judge_file(const file_info& f, const folder_info& folder,
                    trust_rule rule) {
  if (!owner_fits(f.owner, folder)) return distrust::foreign_owner;
  if (rule.writers_judged && f.others_may_write)
    return distrust::others_may_write;
  if (rule.secret && f.others_may_read) return distrust::others_may_read;
  if (rule.one_name && f.links > 1) return distrust::more_names;
  return distrust::none;
}

distrust judge_links(const followed_path& way, const file_info& f) {
  for (const link_step& l : way.links) {
    if (l.owner != f.owner) return distrust::link_owners;
    if (!owner_fits(l.owner, l.folder)) return distrust::link_foreign;
    if (l.folder.others_may_write) return distrust::link_folder_open;
  }
  if (!way.links.empty() && way.folder.others_may_write)
    return distrust::link_folder_open;
  return distrust::none;
}

std::string distrust_message(distrust d, const std::string& shown,
                             const std::string& path, const file_info& f,
                             const followed_path* way) {
  // The settings' own words, and the system's own way to make them
  // private again.
  if (d == distrust::others_may_write && way != nullptr)
    return shown + " 可被所有者以外的用户修改，其中的访问密码不可信。" +
           private_file_remedy(path);
  if (d == distrust::others_may_read)
    return shown + " 可被所有者以外的用户读取，其中的访问密码散列值会泄露。" +
           private_file_remedy(path);
  std::string subject = shown;
  if (is_link_reason(d) && way != nullptr)
    subject += " 是指向 " + way->path + " 的符号链接，";
  else if (d == distrust::foreign_owner)
    subject += " 属于用户 " + user_name(f.owner) + "，";
  else
    subject += " ";
  for (const reason_text& r : kReasons)
    if (r.reason == d) return subject + r.what + filled(r.fix, path);
  return subject;
}
