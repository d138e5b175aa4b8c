// The terminal on every way out, as the platform's terminal unit keeps it.
#include "platform/terminal.h"

#include "console/console.h"

void console_finish() { terminal_finish(); }

bool echo_is_off() { return terminal_echo_is_off(); }

void echo_restore() { terminal_echo_restore(); }
