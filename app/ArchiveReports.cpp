// The three report commands of the main window: which rows, which template, which dialogs.
#include "app/ArchiveReports.h"

namespace app {
using namespace report;

ArchiveReports::ArchiveReports(ReportHost* host) : frReport1("frReport1", host), frReport2("frReport2", host) {
  frReport1.SetTemplate(LoadBuiltInTemplate("main_archive"));
  frReport2.SetTemplate(LoadBuiltInTemplate("additional_archive"));
  frReport1.AddDataSet(&frDBDataSet1);
  frReport2.AddDataSet(&frDBDataSet1);
}

void PreviewArchiveReport(ArchiveReports& reports, bool tableOpen, int activePageIndex) {
  if (!tableOpen) return;
  if (activePageIndex == 0) reports.frReport1.ShowReport();
  else if (activePageIndex == 1) reports.frReport2.ShowReport();
}

void PrintArchiveReport(ArchiveReports& reports, bool tableOpen, int activePageIndex,
                        const std::function<void()>& refreshTable) {
  if (!tableOpen) return;
  TfrReport* report = activePageIndex == 0 ? &reports.frReport1 : activePageIndex == 1 ? &reports.frReport2 : nullptr;
  if (report && report->PrepareReport()) report->PrintPreparedReportDlg();
  if (refreshTable) refreshTable();
}

void ExportArchiveReports(ArchiveReports& reports, bool tableOpen, int activePageIndex, ui::TSaveDialog& SaveDialog1) {
  if (!tableOpen) return;
  PreviewArchiveReport(reports, tableOpen, activePageIndex);
  for (TfrReport* report : {&reports.frReport1, &reports.frReport2}) {
    if (!report->PrepareReport()) continue;
    SaveDialog1.FileName = "";
    SaveDialog1.FilterIndex = 1;
    SaveDialog1.DefaultExt = ".xls";
    SaveDialog1.Filter = AnsiString("Книга Excel|*.xls"_a);
    if (SaveDialog1.Execute()) report->ExportTo(reports.frOLEExcelExport1, SaveDialog1.FileName);
  }
}

}  // namespace app
