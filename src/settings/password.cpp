// The access_password hash: its kinds, its setting and the check.
#include "settings/password.h"

#include <crypt.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "console/console.h"
#include "platform/files.h"
#include "platform/guide.h"
#include "platform/secret.h"
#include "settings/settings_file.h"

namespace {

// The access_password hash; set by login_setup or login_set_hash.
std::string access_hash;

// The hash kinds we accept, with the number of characters that follow the
// last '$' of a whole hash of that kind.
struct method {
  const char* prefix;
  size_t tail;
};
constexpr method kMethods[] = {
    {"$y$", 43}, {"$6$", 86}, {"$5$", 43}, {"$2b$", 53}};

const method* method_of(const std::string& hash) {
  for (const method& m : kMethods)
    if (hash.compare(0, strlen(m.prefix), m.prefix) == 0) return &m;
  return nullptr;
}

const char* prefix_of(const std::string& hash) {
  const method* m = method_of(hash);
  return m != nullptr ? m->prefix : nullptr;
}

// True when hash ends in the right number of crypt base64 characters: a
// cut-off or damaged value would pass crypt_checksalt, which reads only
// the setting, and then match no password at all.
bool whole(const std::string& hash, const method& m) {
  size_t last = hash.rfind('$');
  if (hash.size() - last - 1 != m.tail) return false;
  for (size_t k = last + 1; k < hash.size(); k++)
    if (!isalnum(static_cast<unsigned char>(hash[k])) && hash[k] != '.' &&
        hash[k] != '/')
      return false;
  return true;
}

// Compares without stopping at the first difference, so that timing
// tells nothing about how much of a guess was right.
bool same(const char* a, const char* b) {
  size_t n = strlen(a);
  if (n != strlen(b)) return false;
  unsigned char diff = 0;
  for (size_t k = 0; k < n; k++) diff |= a[k] ^ b[k];
  return diff == 0;
}

}  // namespace

bool hash_is_acceptable(const std::string& hash) {
  // libxcrypt calls SHA-256 legacy; our list of kinds decides instead,
  // crypt_checksalt only whether the setting is well formed.
  const method* m = method_of(hash);
  int salt = crypt_checksalt(hash.c_str());
  return m != nullptr &&
         (salt == CRYPT_SALT_OK || salt == CRYPT_SALT_METHOD_LEGACY) &&
         whole(hash, *m);
}

bool login_setup(std::string* err) {
  // A refused setting leaves no hash of an earlier one behind.
  access_hash.clear();
  std::string path = config_path(), why;
  std::string hash, shown = name_text(path);
  const std::string fix = guide_set_password();
  switch (read_setting(path, "access_password", &hash, &why)) {
    case lookup::found:
      break;
    case lookup::absent:
      *err = "配置文件 " + shown + " 中没有 access_password。" + fix;
      return false;
    case lookup::unreadable:
      *err = "无法读取配置文件 " + shown + "（" + why + "）。" + fix;
      return false;
    case lookup::untrusted:
      *err = why;
      return false;
  }
  if (!hash_is_acceptable(hash)) {
    *err = "配置文件 " + shown +
           " 中的 access_password 不是有效的密码散列值。" + fix;
    return false;
  }
  access_hash = hash;
  return true;
}

void login_set_hash(const std::string& hash) { access_hash = hash; }

#ifdef VELMORA_FUZZ_BUILD
namespace {
bool (*fuzz_check)(const char*) = nullptr;
}  // namespace

void login_set_check(bool (*check)(const char*)) { fuzz_check = check; }
#endif

bool password_matches(const char* answer) {
#ifdef VELMORA_FUZZ_BUILD
  if (fuzz_check != nullptr) return fuzz_check(answer);
#endif
  const char* prefix = prefix_of(access_hash);
  if (prefix == nullptr) return false;
  auto data = std::make_unique<crypt_data>();
  const char* h =
      crypt_rn(answer, access_hash.c_str(), data.get(), sizeof *data);
  // libxcrypt reads a damaged hash as an old DES salt: insist on the kind.
  bool ok = h != nullptr && strncmp(h, prefix, strlen(prefix)) == 0 &&
            same(h, access_hash.c_str());
  wipe_secret(data.get(), sizeof *data);  // crypt's working state
  return ok;
}
