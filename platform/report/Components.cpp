// The report components' operations, as the main window's commands call them.
#include "report/Components.h"

#include "os/Paths.h"
#include "report/WorkbookRenderer.h"
#include "rtl/SysUtils.h"

namespace report {

// Runs a report from template to output, with prepared_ as the state between the steps.
// PrepareReport fills it; preview, printing and export read it and do nothing while it is empty.
// Whatever the user sees goes through host_, which is not owned and must outlive the report.
TfrReport::TfrReport(std::string name, ReportHost* host)
    : Name(std::move(name)), host_(host ? host : &DesktopReportHost()) {}

bool TfrReport::PrepareReport() {
  prepared_.reset();  // the pages of the last preparation go now, whatever happens next
  try {
    ReportDataSet* data = nullptr;
    if (const BandTemplate* master = template_.FindBand(BandKind::MasterData)) {
      TfrDBDataSet* link = nullptr;
      // There is no break, so when several links carry the same name the last one added wins.
      for (TfrDBDataSet* d : dataSets_)
        if (d && d->Name == master->dataSet) link = d;
      if (!link || !link->DataSet) throw ReportError("Data set '" + master->dataSet + "' not found");
      data = link->DataSet;
    }
    // Pages are built in a local and moved to prepared_ only when Ready, so a cancelled run leaves
    // no partial report behind.
    PreparedReport pages;
    PrepareStatus status;
    {
      // The inner block destroys the progress window before the status is examined; if Prepare
      // throws, unwinding does so before a handler shows the error box.
      std::unique_ptr<ProgressSink> progress = host_->BeginPreparation(*this);
      status = Prepare(template_, data, progress.get(), pages, host_->DecimalSeparator());
    }
    if (status != PrepareStatus::Ready) return false;
    prepared_ = std::move(pages);
    return true;
  } catch (const rtl::EAbort&) {
    // the silent abort: no pages and no box
  } catch (const std::exception& e) {
    host_->ShowError(e.what());
  } catch (...) {
    host_->ShowError("Error while preparing the report");
  }
  prepared_.reset();
  return false;
}

void TfrReport::ShowReport() {
  // The result can be ignored because a failed preparation leaves prepared_ empty, and the next
  // call then shows nothing.
  PrepareReport();
  ShowPreparedReport();
}

void TfrReport::ShowPreparedReport() {
  if (prepared_) host_->ShowPreview(*this);
}

void TfrReport::PrintPreparedReportDlg() {
  if (prepared_ && !prepared_->pages.empty()) host_->Print(*prepared_, DefaultCopies < 1 ? 1 : DefaultCopies);
}

void TfrReport::ExportTo(TfrOLEExcelExport& filter, const AnsiString& fileName) {
  if (!prepared_) return;
  // The name is the file system's own bytes, as the save dialog gave it: written as it is,
  // turned into text only for the message.
  try {
    WriteWorkbook(*prepared_, fileName);
  } catch (const std::exception& e) {
    AnsiString message = AnsiString("Не удалось записать файл "_a) + os::FileNameText(fileName);
    if (*e.what()) message += "\n" + os::FileNameText(e.what());
    host_->ShowError(message);
    return;
  }
  if (filter.OpenExcelAfterExport) host_->OpenDocument(fileName);
}

}  // namespace report
