// Secrets in memory and the random bytes of a new password salt.
#ifndef VELMORA_PLATFORM_SECRET_H_
#define VELMORA_PLATFORM_SECRET_H_

#include <cstddef>

// Overwrites the n bytes at p with zeros in a way the compiler keeps.
void wipe_secret(void* p, size_t n);

// Writes a new yescrypt setting ("$y$...") of default cost into salt
// (size bytes), its random part fresh from the system's generator; false
// when the system gives no random bytes.
bool new_salt(char* salt, int size);

#endif  // VELMORA_PLATFORM_SECRET_H_
