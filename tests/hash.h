// Password hashes for the tests, the fuzzers and the benchmark, made with
// libxcrypt as velmora-passwd makes them.
#ifndef VELMORA_TESTS_HASH_H_
#define VELMORA_TESTS_HASH_H_

#include <string>

// The password that the settings of every test run admit.
constexpr const char kPassword[] = "Pa55word";

// A crypt(3) hash of password with a fresh salt of the kind prefix names
// ("$y$": yescrypt) at cost (0: the library's default). Throws
// std::runtime_error when libxcrypt refuses.
std::string crypt_hash(const char* password, unsigned long cost,
                       const char* prefix = "$y$");

// A cheap (cost 1) yescrypt hash of kPassword, made once per process.
const std::string& cheap_hash();

#endif  // VELMORA_TESTS_HASH_H_
