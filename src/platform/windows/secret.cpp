// Secrets on Windows: SecureZeroMemory, and the salt's random bytes from
// BCryptGenRandom, since libxcrypt has no random source of its own here.
#include "platform/secret.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <crypt.h>

void wipe_secret(void* p, size_t n) { SecureZeroMemory(p, n); }

bool new_salt(char* salt, int size) {
  unsigned char bytes[16];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return false;
  bool made = crypt_gensalt_rn("$y$", 0, reinterpret_cast<const char*>(bytes),
                               sizeof bytes, salt, size) != nullptr;
  SecureZeroMemory(bytes, sizeof bytes);
  return made;
}
