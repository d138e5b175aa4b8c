// Secrets on POSIX: glibc's explicit_bzero, and libxcrypt's own random
// source (getrandom) for the salt.
#include "platform/secret.h"

#include <crypt.h>

#include <cstring>

void wipe_secret(void* p, size_t n) { explicit_bzero(p, n); }

bool new_salt(char* salt, int size) {
  return crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, size) != nullptr;
}
