// The login dialogue against the access_password hash.
#include "frontend/login.h"

#include <cstring>

#include "console/console.h"
#include "platform/secret.h"

namespace {

// Reads one password line without echo: one line is one attempt, and a
// line too long or with whitespace inside is simply wrong.
bool attempt(const char* prompt) {
  char answer[kPasswordMax + 1];
  size_t n = ask_secret(prompt, answer, sizeof answer);
  bool ok = n <= static_cast<size_t>(kPasswordMax) && !has_space(answer, n) &&
            password_matches(answer);
  wipe_secret(answer, sizeof answer);
  return ok;
}

}  // namespace

bool login() {
  if (attempt("您好，请输入正确密码     ")) return true;
  for (int k = 2; k <= 3; k++)
    if (attempt("您好，您的密码有误，请重新输入")) return true;
  return false;
}
