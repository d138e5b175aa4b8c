// The line end the programs under test write, read once from the
// environment, and the records that every table test shares.
#include "records.h"

#include <climits>
#include <cstdlib>
#include <cstring>

const std::string& written_line_end() {
  static const std::string end = [] {
    const char* t = getenv("VELMORA_TEST_TARGET");
    return std::string(t != nullptr && strcmp(t, "windows") == 0 ? "\r\n"
                                                                 : "\n");
  }();
  return end;
}

std::vector<Rec> awkward_records(bool gbk_data) {
  std::string han;
  for (int k = 0; k < (gbk_data ? 49 : 33); k++) han += "汉";
  if (gbk_data) han += "x";
  return {
      {"0001", "张三", "3,000", "1,200.50", "\"津贴\"", "a\"b", "\"\"", "0"},
      {"\"", ",", "\",\"", "=1+2", "-5", "+7", "@x", std::to_string(INT_MIN)},
      {std::string(99, 'i'), han, std::string(99, ','), std::string(99, '"'),
       "李四", "'", ";", std::to_string(INT_MAX)},
      {"00013", "王五", "007", "-0", "-500", "0800", "+0.5", "-1"},
      {"E,1", "欧阳建国", "1e5", "0x10", "3000.00", "TRUE", "1/2", "4100"},
  };
}
