// Real spreadsheet software for the tests: LibreOffice Calc, headless, to
// turn a workbook or a table into another format as a clerk's Calc would
// save it, and Python's openpyxl to read a workbook cell by cell. Both are
// Debian packages that make test installs (libreoffice-calc-nogui,
// python3-openpyxl). A conversion takes seconds: convert once per table,
// not once per case.
#ifndef VELMORA_TESTS_SPREADSHEET_H_
#define VELMORA_TESTS_SPREADSHEET_H_

#include <string>
#include <vector>

#include "harness.h"

// LibreOffice's filter for CSV as Calc saves it by default: comma
// separated, fields in double quotes when text, UTF-8 (76), no BOM.
constexpr const char kCalcCsv[] = "csv:Text - txt - csv (StarCalc):44,34,76,1";

// Converts the file named file in w with LibreOffice into the format that
// filter names ("csv:...", "xlsx", "ods"...), like File > Save As; the
// result is file with its extension replaced by filter's first word, in
// w. Returns the result's name, or "" (with a test failure naming
// LibreOffice's output) when no file came out. Each call runs LibreOffice
// with a profile of its own in w, so that tests may convert in parallel.
std::string libreoffice_convert(const Workdir& w, const std::string& file,
                                const std::string& filter);

// Runs Python's script (source text) with openpyxl at hand in w, with
// args; its standard output, or "" with a test failure when it failed.
std::string run_python(const Workdir& w, const std::string& script,
                       const std::vector<std::string>& args);

#endif  // VELMORA_TESTS_SPREADSHEET_H_
