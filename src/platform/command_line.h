// A program's options as getopt_long reads them, with the same answers on
// every system: the system's getopt_long, whose optarg, optind, optopt and
// opterr stay in use, told apart where the systems' differ.
#ifndef VELMORA_PLATFORM_COMMAND_LINE_H_
#define VELMORA_PLATFORM_COMMAND_LINE_H_

#include <getopt.h>

// getopt_long(argc, argv, shortopts, longopts, nullptr), with shortopts
// beginning with ':' and opterr 0: ':' only for an option whose value is
// missing, '?' for an unknown option and for a value given to an option
// that takes none ("--tsv=1"), as glibc's answers.
int next_option(int argc, char** argv, const char* shortopts,
                const struct option* longopts);

#endif  // VELMORA_PLATFORM_COMMAND_LINE_H_
