// The login dialogue: three tries at the access password.
#ifndef VELMORA_FRONTEND_LOGIN_H_
#define VELMORA_FRONTEND_LOGIN_H_

#include "settings/password.h"

// Asks for the password without echo, up to three times, one line per
// attempt. True when the operator is admitted.
bool login();

#endif  // VELMORA_FRONTEND_LOGIN_H_
