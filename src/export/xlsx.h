// The record table as an Excel workbook, written by libxlsxwriter: what
// Excel, WPS and LibreOffice open with every ID and pay component as it
// was typed.
#ifndef VELMORA_EXPORT_XLSX_H_
#define VELMORA_EXPORT_XLSX_H_

#include <string>
#include <vector>

#include "export/export.h"
#include "store/record.h"

// Writes rows (export_rows' header and records, in UTF-8) as a workbook of
// one sheet at path, a name as the C runtime's fopen takes it
// (path_for_runtime), creating or truncating that file. The header row is
// bold and frozen; the first seven fields of every row are text cells,
// so that leading zeros and a "-500" stay as typed, and the total of
// records[k - 1] is a number in row k; every column is as wide as its
// widest text. False with *err set to the operator's message when the
// workbook cannot be written whole; the file at path is then unspecified.
bool write_workbook(const std::vector<table_row>& rows,
                    const staff_record* records, const char* path,
                    std::string* err);

#endif  // VELMORA_EXPORT_XLSX_H_
