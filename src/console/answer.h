// What a typed text answer must be before a field or a search key takes
// it: one chain of checks, in order, each of which may refuse it.
#ifndef VELMORA_CONSOLE_ANSWER_H_
#define VELMORA_CONSOLE_ANSWER_H_

#include <string>

// Runs every check on *answer, the bytes of one typed answer (a whole
// token: no whitespace, no NUL byte), in order. nullptr when it passes
// them all; otherwise the first refusal's notice, a program text to show
// as a line before the answer is asked again. A check may rewrite
// *answer (into what the field is to hold); its length is judged after
// the chain, by the reader.
const char* answer_refusal(std::string* answer);

#endif  // VELMORA_CONSOLE_ANSWER_H_
