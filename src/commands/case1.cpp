#include "commands/commands.h"

void case1() {}
