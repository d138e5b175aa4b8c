// The access password: its setting, the check and the login dialogue.
#ifndef VELMORA_FRONTEND_LOGIN_H_
#define VELMORA_FRONTEND_LOGIN_H_

#include <string>

// Longest password answer, in bytes.
constexpr int kPasswordMax = 14;

// True when hash is a crypt(3) hash of a kind we accept: yescrypt ("$y$"),
// SHA-512 ("$6$"), SHA-256 ("$5$") or bcrypt ("$2b$"), well formed.
bool hash_is_acceptable(const std::string& hash);

// Reads access_password from the settings file. False with *err set to
// the operator's message when it is missing or not an acceptable hash.
bool login_setup(std::string* err);

// Sets the hash the login checks against, bypassing the settings file.
void login_set_hash(const std::string& hash);

// True when answer hashes to the access_password hash.
bool password_matches(const char* answer);

// The three-attempt login dialogue. True when the operator is admitted.
bool login();

#endif  // VELMORA_FRONTEND_LOGIN_H_
