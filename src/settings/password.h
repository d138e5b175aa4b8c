// The access password as the settings hold it: which hashes are accepted,
// the hash this run checks against, and whether an answer matches it.
#ifndef VELMORA_SETTINGS_PASSWORD_H_
#define VELMORA_SETTINGS_PASSWORD_H_

#include <string>

// Longest password, in bytes.
constexpr int kPasswordMax = 14;

// True when hash is a crypt(3) hash of a kind we accept: yescrypt ("$y$"),
// SHA-512 ("$6$"), SHA-256 ("$5$") or bcrypt ("$2b$"), well formed.
bool hash_is_acceptable(const std::string& hash);

// Reads access_password from the settings file into the hash the login
// checks against. False with *err set to the operator's message when it
// is missing or not an acceptable hash; no hash is kept then, so that no
// answer matches.
bool login_setup(std::string* err);

// Sets the hash the login checks against, bypassing the settings file;
// an empty hash matches no answer.
void login_set_hash(const std::string& hash);

// True when answer hashes to the hash set by login_setup or
// login_set_hash.
bool password_matches(const char* answer);

#ifdef VELMORA_FUZZ_BUILD
// The fuzz build only, never a shipped program: password_matches asks
// check instead of crypt, whose deliberate cost would take most of each
// fuzz run; nullptr puts crypt back.
void login_set_check(bool (*check)(const char* answer));
#endif

#endif  // VELMORA_SETTINGS_PASSWORD_H_
