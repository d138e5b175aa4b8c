// The command line every program shares: --help, --version, bad arguments.
#ifndef VELMORA_CLI_OPTIONS_H_
#define VELMORA_CLI_OPTIONS_H_

#include <string>
#include <vector>

// Exit status for a command line that cannot be used.
constexpr int kExitUsage = 2;
// What read_options returns when the program should go on and run.
constexpr int kRun = -1;

// What a program says about itself.
struct program_about {
  const char* name;   // the installed name, e.g. "velmora-passwd"
  const char* usage;  // the --help text, UTF-8, ending in a line feed
  bool manual;        // whether the --help ends saying where the manual is
};

// Prints about.usage on standard output in the console's encoding, then,
// with about.manual, the line saying where the platform's manual is.
// Returns 0, or 1 with a message on standard error when it could not be
// written.
int print_usage(const program_about& about);

// Prints "<name> <version>" as a line on standard output; returns as
// print_usage does.
int print_version(const program_about& about);

// Says on standard error, in one line, "<name>：<problem>“<arg>”", and
// that "<name> --help" shows the usage; returns kExitUsage. problem is a
// program text; arg is printed as typed. Without problem, the argument is
// one the program does not know.
int bad_argument(const program_about& about, const char* arg,
                 const char* problem = nullptr);

// Readies a program before anything else: fills closed standard
// descriptors with the null device, takes the locale, binds the console
// to standard input and output, and puts in *argv (argc of them) the
// arguments as typed, in the console's encoding. True, or false when a
// standard descriptor could not be filled: the program must then stop
// (fatal), since the console is ready for the message.
bool start_program(int argc, char*** argv);

// The one way out of every program's main: holds a console window of the
// program's own open until the operator has read it (hold_window), then
// gives back status, the exit status.
int end_program(int status);

// Reads the command line. -h and --help print the usage, -V and --version
// the version: the first of them decides and the result is its status.
// Needs console_init first, so that texts take the console's encoding.
//
// Without rest, the program takes no other argument: any other argument
// (an operand, an unknown option, anything after "--") gets bad_argument
// and kExitUsage, whatever comes before or after it, and nothing is
// printed on standard output. A lone "--" is allowed.
//
// With rest, every other argument goes to *rest in order for the caller
// to judge, "--" included; arguments after "--" are never taken for
// --help or --version.
//
// Returns kRun when the program should run.
int read_options(int argc, char** argv, const program_about& about,
                 std::vector<std::string>* rest = nullptr);

// Runs body, a program's whole work, with argc and argv, and returns its
// status. An exception that escapes it (no memory left, or any other)
// becomes a message on standard error and status 1, so that no program
// ends in an abort.
int run_guarded(int (*body)(int, char**), int argc, char** argv);

#endif  // VELMORA_CLI_OPTIONS_H_
