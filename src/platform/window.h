// Whether the program runs in a console window of its own, as a
// double-click in Explorer gives one: a window that closes, output and
// all, the moment the program ends.
#ifndef VELMORA_PLATFORM_WINDOW_H_
#define VELMORA_PLATFORM_WINDOW_H_

// True on Windows when the program is the only process on its console
// (GetConsoleProcessList counts one: started from Explorer, a shortcut or
// the Start menu, not from a command prompt) and standard input and
// output are that console, not a pipe or a file. Always false on POSIX,
// where a terminal outlives the programs run in it.
bool window_is_own();

#endif  // VELMORA_PLATFORM_WINDOW_H_
