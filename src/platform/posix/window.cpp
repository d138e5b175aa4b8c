// A terminal on POSIX is the user's and stays open after the program.
#include "platform/window.h"

bool window_is_own() { return false; }
