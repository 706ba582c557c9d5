// The report side of the main window's three report commands ("Предварительный просмотр",
// "Печать", "Экспорт в Excel"): the window's handlers call these with its state, so each
// handler is one line. The components live in ArchiveReports, one per main window.
#pragma once

#include <functional>

#include "report/Components.h"
#include "ui/Dialogs.h"

namespace app {
using namespace report;

// frReport1 (main archive), frReport2 (additional archive), both walking frDBDataSet1, and
// the export filter. The templates are the built-in ones.
struct ArchiveReports {
  explicit ArchiveReports(ReportHost* host = nullptr);
  ArchiveReports(const ArchiveReports&) = delete;
  ArchiveReports& operator=(const ArchiveReports&) = delete;

  TfrDBDataSet frDBDataSet1{"frDBDataSet1"};
  TfrReport frReport1;
  TfrReport frReport2;
  TfrOLEExcelExport frOLEExcelExport1;
};

// N8Click: the preview of the active tab's report (page index 0: main, 1: additional).
void PreviewArchiveReport(ArchiveReports& reports, bool tableOpen, int activePageIndex);

// N9Click: prepare and print the active tab's report; then, whatever came of it, refresh
// the table (`refreshTable`, the window's Dbf1.Refresh).
void PrintArchiveReport(ArchiveReports& reports, bool tableOpen, int activePageIndex,
                        const std::function<void()>& refreshTable);

// Excel1Click: the preview as N8Click, then each of the two reports prepared and, when the
// user names a file in the window's save dialog (its name, filter, filter index and default
// extension are set before each run), written to it.
void ExportArchiveReports(ArchiveReports& reports, bool tableOpen, int activePageIndex, ui::TSaveDialog& SaveDialog1);

}  // namespace app
