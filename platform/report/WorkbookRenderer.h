// The workbook renderer: lays the boxes of every prepared page onto one worksheet. Columns
// come from the x edges of the framed boxes (the table's grid lines) shared by all pages;
// each page adds its own rows from the y edges of its boxes, so the pages follow each other
// down the sheet. A box spanning several columns or rows becomes a merged cell.
#pragma once

#include <string>

#include "report/ReportTypes.h"
#include "report/XlsWriter.h"

namespace report {

XlsWorkbook RenderWorkbook(const PreparedReport& report);

// Writes the prepared pages as an Excel 97-2003 workbook; a file of that name is replaced.
// Throws ReportError when the file cannot be written.
void WriteWorkbook(const PreparedReport& report, const std::string& path);

}  // namespace report
