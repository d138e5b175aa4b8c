// LibreOffice and openpyxl, as the tests run them.
#include "spreadsheet.h"

#include <filesystem>

namespace {

// Debian's own, not another Python on the PATH that lacks openpyxl.
constexpr const char kPython[] = "/usr/bin/python3";
constexpr const char kSoffice[] = "/usr/bin/soffice";

}  // namespace

std::string libreoffice_convert(const Workdir& w, const std::string& file,
                                const std::string& filter) {
  // Cuts "csv:Text - txt..." to "csv"; with no colon, find gives npos and substr keeps all of
  // "xlsx".
  std::string extension = filter.substr(0, filter.find(':'));
  // LibreOffice writes into --outdir under the base name, so file must be a bare name in w for
  // this path to match.
  std::string result =
      std::filesystem::path(file).replace_extension(extension).string();
  run_options o;
  o.program = kSoffice;
  o.env = {"HOME=" + w.path()};
  o.args = {"-env:UserInstallation=file://" + w.path() + "/libreoffice",
            "--headless",
            "--convert-to",
            filter,
            "--outdir",
            w.path(),
            file};
  run_result r = w.run(o);
  // A zero status alone does not prove that a file was written, so the result must exist too.
  if (r.status == 0 && w.exists(result)) return result;
  ADD_FAILURE() << "LibreOffice did not convert " << file << " (status "
                << r.status << "):\n"
                << r.out << r.err;
  return "";
}

std::string run_python(const Workdir& w, const std::string& script,
                       const std::vector<std::string>& args) {
  run_options o;
  o.program = kPython;
  o.args = {"-c", script};
  // After -c, Python puts args from sys.argv[1] on.
  o.args.insert(o.args.end(), args.begin(), args.end());
  run_result r = w.run(o);
  if (r.status == 0) return r.out;
  // ADD_FAILURE does not stop the test, so the caller goes on with "".
  ADD_FAILURE() << "python3 failed (status " << r.status << "):\n" << r.err;
  return "";
}
