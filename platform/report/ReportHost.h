// What the report components need of the desktop, behind one interface: the progress window,
// the report tool's error box, the modal preview, the default printer, the opener of a
// written file, help and the locale's decimal separator. DesktopReportHost() is the real one;
// tests put a scripted host in its place.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "report/ReportEngine.h"
#include "report/ReportTypes.h"

namespace report {

class TfrReport;

class ReportHost {
 public:
  virtual ~ReportHost() = default;
  // A progress window with a cancel button, open while the returned sink lives.
  virtual std::unique_ptr<ProgressSink> BeginPreparation(const TfrReport& report) = 0;
  // The report tool's own error box (Windows-1251 text).
  virtual void ShowError(const AnsiString& message) = 0;
  // The modal preview of the report's prepared pages; returns when the user closes it.
  virtual void ShowPreview(TfrReport& report) = 0;
  // Every prepared page to the system's default printer, `copies` copies, no dialog; nothing
  // when no printer is installed.
  virtual void Print(const PreparedReport& report, int copies) = 0;
  // Opens a written file with the desktop's handler for its type (the file system's name);
  // when that fails, says so with the file's name.
  virtual void OpenDocument(const std::string& path) = 0;
  // The preview's help button.
  virtual void ShowHelp() = 0;
  // The locale's decimal separator, for numbers printed as they are.
  virtual char DecimalSeparator() = 0;
};

// The desktop: Qt's progress dialog and QPrinter; the error box, the modal preview and the
// opener of a written file (the desktop's handler, xdg-open) go through ui's interaction seam.
class DesktopHost : public ReportHost {
 public:
  std::unique_ptr<ProgressSink> BeginPreparation(const TfrReport& report) override;
  void ShowError(const AnsiString& message) override;
  void ShowPreview(TfrReport& report) override;
  void Print(const PreparedReport& report, int copies) override;
  void OpenDocument(const std::string& path) override;
  void ShowHelp() override;
  char DecimalSeparator() override;

  // What the help button opens (the program's help); nothing when unset.
  void SetHelpHandler(std::function<void()> handler) { help_ = std::move(handler); }

 private:
  std::function<void()> help_;
};

DesktopHost& DesktopReportHost();

}  // namespace report
