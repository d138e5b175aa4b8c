// --help, --version and bad arguments, the same in every program.
#include "cli/options.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "console/console.h"
#include "platform/files.h"
#include "platform/guide.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// What one argument means to read_options; other covers operands and unknown options alike.
enum class kind { help, version, end_of_options, other };

// Compares the whole argument, case included, so "--help=x" and "-hV" are both other.
kind kind_of(const char* arg) {
  if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) return kind::help;
  if (strcmp(arg, "-V") == 0 || strcmp(arg, "--version") == 0)
    return kind::version;
  if (strcmp(arg, "--") == 0) return kind::end_of_options;
  return kind::other;
}

// Output to a full disk or a closed pipe must not pass for help given.
int flushed(const program_about& about) {
  // stdout may be buffered, so a failed write can first show at fflush; ferror also catches one
  // that happened during earlier output.
  if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
  return fatal(std::string(about.name) + "：无法写出到标准输出（" +
               last_error_text() + "）。");
}

}  // namespace

bool start_program(int argc, char*** argv) {
  // Comes first: on POSIX, a file opened while descriptor 0, 1 or 2 is closed would take that
  // number.
  bool filled = open_standard_descriptors();
  console_set_locale();
  // Needs the locale set above, since it picks the encoding from it, and text_arguments below
  // needs that encoding in turn.
  console_init(standard_input(), stdout);
  *argv = text_arguments(argc, *argv, console_encoding());
  return filled;
}

int print_usage(const program_about& about) {
  say(about.usage);
  if (about.manual) say(guide_manual(about.name).c_str());
  return flushed(about);
}

int print_version(const program_about& about) {
  say(about.name);
  // VELMORA_VERSION must be a string literal, because the space is joined to it at compile time.
  say_line(" " VELMORA_VERSION);
  return flushed(about);
}

int end_program(int status) {
  hold_window();
  return status;
}

int bad_argument(const program_about& about, const char* arg,
                 const char* problem) {
  std::string name = about.name;
  std::string before =
      name + "：" + (problem != nullptr ? problem : "无法识别的参数") + "“";
  std::string after = "”，请运行“" + name + " --help”查看用法。";
  // arg is passed apart from the texts because it is already in the typed encoding, while they are
  // UTF-8 to be converted.
  say_error_around(before.c_str(), arg, after.c_str());
  return kExitUsage;
}

int read_options(int argc, char** argv, const program_about& about,
                 std::vector<std::string>* rest) {
  kind asked = kind::other;  // the first --help or --version, if any
  bool options_ended = false;
  for (int k = 1; k < argc; k++) {
    // After the first "--" everything is other, so without rest a second "--" is refused.
    kind what = options_ended ? kind::other : kind_of(argv[k]);
    if (what == kind::end_of_options) options_ended = true;
    if ((what == kind::help || what == kind::version) && asked == kind::other)
      asked = what;
    // The scan goes on so that a later bad argument still wins: without rest, "--help foo" returns
    // kExitUsage and prints no usage.
    if (what == kind::help || what == kind::version) continue;
    if (rest != nullptr)
      rest->push_back(argv[k]);
    else if (what == kind::other)
      return bad_argument(about, argv[k]);
  }
  if (asked == kind::help) return print_usage(about);
  if (asked == kind::version) return print_version(about);
  return kRun;
}

int run_guarded(int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    // This handler must precede the one for std::exception, its base class, which would otherwise
    // take it.
    return fatal("内存不足，程序已停止。已保存的记录不受影响。");
  } catch (const std::exception& e) {
    return fatal(std::string("程序出错（") + e.what() +
                 "），已停止。已保存的记录不受影响。");
  } catch (...) {
    // Takes thrown types outside std::exception, such as input_closed when body lets it through.
    return fatal("程序出错，已停止。已保存的记录不受影响。");
  }
}
