// Password hashes through crypt_gensalt_rn and crypt_rn.
#include "hash.h"

#include <crypt.h>

#include <memory>
#include <stdexcept>

// Lets libxcrypt draw the salt's random bytes, hashes with that salt and throws when either call
// fails; the cheap hash is computed on first use and then shared.
std::string crypt_hash(const char* password, unsigned long cost,
                       const char* prefix) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(prefix, cost, nullptr, 0, salt, sizeof salt) == nullptr)
    throw std::runtime_error(std::string("crypt_gensalt_rn ") + prefix);
  auto data = std::make_unique<crypt_data>();  // too big for some stacks
  const char* h = crypt_rn(password, salt, data.get(), sizeof *data);
  if (h == nullptr || h[0] == '*')
    throw std::runtime_error(std::string("crypt_rn ") + prefix);
  // Building the returned std::string copies h, which points into data, before data is freed.
  return h;
}

const std::string& cheap_hash() {
  static const std::string hash = crypt_hash(kPassword, 1);
  return hash;
}
