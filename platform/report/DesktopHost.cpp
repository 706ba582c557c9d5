// The desktop side of the report tool: Qt's progress dialog, the default printer, and through
// the program's interaction seam the error box, the modal preview and the file opener.
#include <QApplication>
#include <QFile>
#include <QProgressDialog>

#include "os/Paths.h"
#include "report/Components.h"
#include "report/PainterRenderer.h"
#include "report/PreviewWindow.h"
#include "report/ReportHost.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Interaction.h"

namespace report {
namespace {

// Gives reports their desktop surroundings: a cancellable progress dialog, message boxes, a modal
// preview and printing. A report asks for a progress sink before it prepares and destroys it
// afterwards, which closes the dialog. Preparation runs on the interface thread, so Step itself
// has to let Qt handle events.
class DialogProgress : public ProgressSink {
 public:
  // Minimum and maximum are both 0, which makes Qt show a busy bar, as no total is given.
  DialogProgress() : dialog_(QStringLiteral("Подготовка отчёта..."), QStringLiteral("Отмена"), 0, 0, QApplication::activeWindow()) {
    dialog_.setWindowTitle(QStringLiteral("Отчёт"));
    dialog_.setWindowModality(Qt::ApplicationModal);
    dialog_.setMinimumDuration(0);
    dialog_.setAutoReset(false);
    dialog_.setAutoClose(false);
    dialog_.show();
    // Lets the dialog paint before the preparation occupies the thread.
    QCoreApplication::processEvents();
  }
  bool Step(int pass, int page, long row) override {
    // Events are handled on rows 0, 64, 128 and so on, which keeps their cost low. A click on the
    // cancel button is noticed at the next such row, and Step then returns false.
    if (row % 64 == 0) {
      dialog_.setLabelText(QStringLiteral("Подготовка отчёта: проход %1, страница %2").arg(pass).arg(page));
      QCoreApplication::processEvents();
    }
    return !dialog_.wasCanceled();
  }

 private:
  QProgressDialog dialog_;
};

}  // namespace

std::unique_ptr<ProgressSink> DesktopHost::BeginPreparation(const TfrReport&) {
  return std::make_unique<DialogProgress>();
}

void DesktopHost::ShowError(const AnsiString& message) {
  ui::MessageBox(message, AnsiString("Ошибка"_a), ui::MB_OK | ui::MB_ICONERROR);
}

void DesktopHost::ShowPreview(TfrReport& report) {
  if (!report.Prepared()) return;
  // The window is a local, so it lives only until ShowModal returns and this function ends.
  PreviewWindow window(report, QApplication::activeWindow());
  window.setObjectName(QStringLiteral("PreviewWindow"));
  ui::CurrentInteraction().ShowModal(window);
}

void DesktopHost::Print(const PreparedReport& report, int copies) { PrintOnDefaultPrinter(report, copies); }

// The file is written by now: when the desktop cannot open it (no program for its type), the
// user is told so, with the file's name, instead of being left waiting for a window.
void DesktopHost::OpenDocument(const std::string& path) {
  if (ui::CurrentInteraction().OpenDocument(QFile::decodeName(QByteArray::fromStdString(path)))) return;
  const AnsiString text = AnsiString("Файл записан: "_a) + os::FileNameText(path) +
                          AnsiString("\nОткрыть его не удалось: не найдена программа для файлов этого типа."_a);
  ui::MessageBox(text, ui::Application ? ui::Application->Title() : AnsiString(), ui::MB_OK | ui::MB_ICONWARNING);
}

void DesktopHost::ShowHelp() {
  if (help_) help_();
}

char DesktopHost::DecimalSeparator() { return rtl::DecimalSeparator(); }

DesktopHost& DesktopReportHost() {
  // Built on the first call and shared by all reports constructed without a host.
  static DesktopHost host;
  return host;
}

}  // namespace report
