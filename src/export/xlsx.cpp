// The workbook of the record table, through libxlsxwriter.
#include "export/xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>

#include "platform/text.h"

namespace {

constexpr const char kSheetName[] = "职工工资表";
// Excel's own number format for text: what a cell of such a column holds
// stays text, also when the clerk types into it later.
constexpr const char kTextFormat[] = "@";
// The total's column, the one number of a row.
constexpr int kTotal = 7;

// The column widths, in Excel's units of one digit: a Chinese character
// takes two, as on a terminal, and a little room is left on each side.
std::vector<double> widths_of(const std::vector<table_row>& rows) {
  std::vector<double> widths(kTotal + 1, 0);
  for (const table_row& r : rows)
    for (size_t k = 0; k < r.size(); k++)
      widths[k] = std::max(widths[k], text_columns(r[k].c_str()) + 2.0);
  return widths;
}

bool set_columns(lxw_worksheet* sheet, const std::vector<table_row>& rows,
                 lxw_format* text) {
  std::vector<double> widths = widths_of(rows);
  for (lxw_col_t k = 0; k < widths.size(); k++)
    if (worksheet_set_column(sheet, k, k, widths[k],
                             k == kTotal ? nullptr : text) != LXW_NO_ERROR)
      return false;
  return true;
}

bool write_row(lxw_worksheet* sheet, lxw_row_t at, const table_row& r,
               const staff_record* record, lxw_format* format) {
  for (lxw_col_t k = 0; k < r.size(); k++) {
    lxw_error e =
        record != nullptr && k == kTotal
            ? worksheet_write_number(sheet, at, k, record->total_salary,
                                     nullptr)
            : worksheet_write_string(sheet, at, k, r[k].c_str(), format);
    if (e != LXW_NO_ERROR) return false;
  }
  return true;
}

bool fill_sheet(lxw_workbook* book, const std::vector<table_row>& rows,
                const staff_record* records) {
  lxw_worksheet* sheet = workbook_add_worksheet(book, kSheetName);
  lxw_format* bold = workbook_add_format(book);
  lxw_format* text = workbook_add_format(book);
  if (sheet == nullptr || bold == nullptr || text == nullptr) return false;
  format_set_bold(bold);
  format_set_num_format(text, kTextFormat);
  if (!set_columns(sheet, rows, text)) return false;
  worksheet_freeze_panes(sheet, 1, 0);
  if (!write_row(sheet, 0, rows[0], nullptr, bold)) return false;
  for (size_t k = 1; k < rows.size(); k++)
    if (!write_row(sheet, static_cast<lxw_row_t>(k), rows[k], &records[k - 1],
                   text))
      return false;
  return true;
}

}  // namespace

bool write_workbook(const std::vector<table_row>& rows,
                    const staff_record* records, const char* path,
                    std::string* err) {
  lxw_workbook* book = workbook_new(path);
  if (book == nullptr) {
    *err = "libxlsxwriter 无法建立工作簿（内存不足）";
    return false;
  }
  bool filled = fill_sheet(book, rows, records);
  // Closing writes the file and frees the workbook, also after a failure.
  lxw_error closed = workbook_close(book);
  if (filled && closed == LXW_NO_ERROR) return true;
  *err = std::string("libxlsxwriter 无法写出工作簿：") +
         (filled ? lxw_strerror(closed) : "单元格写入失败");
  return false;
}
