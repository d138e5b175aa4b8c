// Whom the files of a run may be trusted to: the data file, the lock file
// and the settings file are used only when they are the running user's or
// their folder owner's, when nobody else may change them (nor, for the
// settings, read them), and, for the first two, when they have one name
// only. A symbolic link to the settings is followed only within one
// user's own files. The rules are pure: the facts come from
// platform/files.h.
#ifndef VELMORA_TRUST_TRUST_H_
#define VELMORA_TRUST_TRUST_H_

#include <string>

#include "platform/files.h"

// Why a file is not trusted.
enum class distrust {
  none,
  foreign_owner,     // neither the running user's nor its folder owner's
  others_may_write,  // group or others may change it
  others_may_read,   // group or others may read it (for a secret)
  more_names,        // it has hard links: writing it writes elsewhere too
  link_owners,       // a link and what it leads to belong to two users
  link_foreign,      // a link is neither the running user's nor its
                     // folder owner's
  link_folder_open,  // others may write a folder on a link's way
};

// What a file is used for, which decides the rule it must pass.
struct trust_rule {
  bool secret = false;         // nobody else may read it either
  bool one_name = false;       // no hard link may share it
  bool writers_judged = true;  // nobody else may write it
};

// The data and lock file.
inline const trust_rule kRecordsRule = {false, true, kRecordRightsJudged};
// The settings file.
constexpr trust_rule kSecretRule = {true, false, true};

// Judges file f, which sits in folder, for a use under rule.
distrust judge_file(const file_info& f, const folder_info& folder,
                    trust_rule rule);

// Judges the links of way, which led to file f: all of them and f belong
// to one user, who for each link is the running user or the owner of the
// link's folder, and no folder on the way is open to others' writes. f
// itself is judged by judge_file.
distrust judge_links(const followed_path& way, const file_info& f);

// The operator's message for a file refused as d: what is wrong and how
// to put it right. shown is how messages name the file ("数据文件
// student_data.txt"), path the file as a command line names it, f what it
// is; way is given for the settings file only, and tells which link when
// one is refused. The settings are made private again in the system's own
// way (private_file_remedy).
std::string distrust_message(distrust d, const std::string& shown,
                             const std::string& path, const file_info& f,
                             const followed_path* way = nullptr);

#endif  // VELMORA_TRUST_TRUST_H_
