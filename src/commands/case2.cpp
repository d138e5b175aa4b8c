/*
 * Gives case2 an empty body, so calling it returns at once.
 */
#include "commands/commands.h"

void case2() {}
