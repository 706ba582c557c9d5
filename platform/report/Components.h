// The report components of the main window: TfrReport (a template, its preparation, preview,
// printing and export), TfrDBDataSet (the data-set link its data band walks) and
// TfrOLEExcelExport (the workbook export filter).
// State: a TfrReport holds its prepared pages from one preparation to the next; a preparation
// that is cancelled or fails leaves it with none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/ReportDataSet.h"
#include "report/ReportHost.h"
#include "report/ReportTemplate.h"
#include "report/ReportTypes.h"

namespace report {

class TfrDBDataSet {
 public:
  explicit TfrDBDataSet(std::string name = "frDBDataSet1") : Name(std::move(name)) {}
  std::string Name;
  ReportDataSet* DataSet = nullptr;  // walked from its first row to its last
};

class TfrOLEExcelExport {
 public:
  bool ShowDialog = false;           // no export settings window
  bool OpenExcelAfterExport = true;  // the new workbook is opened for the user
};

enum class TfrPreviewZoom { pzDefault, pzPageWidth, pzOnePage, pzTwoPages };
enum TfrPreviewButton : unsigned { pbZoom = 1, pbLoad = 2, pbSave = 4, pbPrint = 8, pbFind = 16, pbHelp = 32, pbExit = 64 };

class TfrReport {
 public:
  // `host` null: the desktop.
  explicit TfrReport(std::string name, ReportHost* host = nullptr);

  std::string Name;
  TfrPreviewZoom InitialZoom = TfrPreviewZoom::pzOnePage;
  unsigned PreviewButtons = pbZoom | pbPrint | pbHelp | pbExit;
  bool ShowPrintDialog = false;  // only false is supported: printing never asks
  int DefaultCopies = 1;

  // The template (the report's design) and the data-set components its bands may name.
  void SetTemplate(ReportTemplate t) { template_ = std::move(t); }
  const ReportTemplate& Template() const { return template_; }
  void AddDataSet(TfrDBDataSet* dataSet) { dataSets_.push_back(dataSet); }

  // Builds the prepared pages (the earlier ones are dropped first) with a progress window.
  // True when they are ready; false when the user cancelled or an error occurred (the error
  // is shown in the report tool's error box); no pages remain then.
  bool PrepareReport();
  // Prepares (result ignored) and shows the pages in the modal preview, if there are any.
  void ShowReport();
  void ShowPreparedReport();
  // Every prepared page to the default printer, DefaultCopies copies, no dialog.
  void PrintPreparedReportDlg();
  // Writes the prepared pages through the filter into the file, replacing one of that name;
  // the name is the file system's own bytes (as the file dialogs give it). A failure is shown
  // in the report tool's error box; with OpenExcelAfterExport the written file is then opened.
  void ExportTo(TfrOLEExcelExport& filter, const AnsiString& fileName);

  const PreparedReport* Prepared() const { return prepared_ ? &*prepared_ : nullptr; }
  ReportHost& Host() const { return *host_; }

 private:
  ReportHost* host_;
  ReportTemplate template_;
  std::vector<TfrDBDataSet*> dataSets_;
  std::optional<PreparedReport> prepared_;
};

}  // namespace report
