// The program's driver: the whole life of a run, and the main menu.
#ifndef VELMORA_FRONTEND_FRONTEND_H_
#define VELMORA_FRONTEND_FRONTEND_H_

// Locks the store, greets, logs in, opens and loads the store, runs the
// menu and closes the store. Returns the exit status: 0 after an orderly
// exit or the end of input once admitted; 1 after a refused login (three
// wrong answers, or the end of input before the password was given), and
// 1 when the store cannot be used (a second program is turned away before
// the greeting), with the message already on standard error. Needs
// console_init and a login hash first.
int velmora_run();

// Shows the main menu: its six lines in red, then the green prompt.
void notice();

// The main menu loop; returns when command 0 has been handled.
void deal();

#endif  // VELMORA_FRONTEND_FRONTEND_H_
