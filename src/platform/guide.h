// What the operator is told to do where the two platforms differ: how the
// access password is set and where the manual is. Each platform's wording
// is in its own implementation, and nowhere else.
#ifndef VELMORA_PLATFORM_GUIDE_H_
#define VELMORA_PLATFORM_GUIDE_H_

#include <string>

// The advice that ends a message about missing or unusable settings: which
// program sets the access password, and how to start it.
const char* guide_set_password();

// The line that ends the --help of program (its installed name): where
// more is said about it.
std::string guide_manual(const char* program);

#endif  // VELMORA_PLATFORM_GUIDE_H_
