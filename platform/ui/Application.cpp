// Application object: message loop bound to the main form, exception box, help command.
#include "ui/Application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

#include "rtl/SysUtils.h"
#include "ui/Dialogs.h"
#include "ui/Interaction.h"
#include "ui/Text.h"

namespace ui {

// Ties window lifetime, the message loop and error display to one object. The first instance
// constructed claims the global pointer, which Guard uses to reach HandleException. Adopt records
// windows in creation order and puts an event filter on the main form, so that a completed close
// of that form quits the loop. Exceptions are sorted by type in HandleException, and those with
// something to show go through ShowException to the current interaction object.
TApplication* Application = nullptr;

TApplication::TApplication() {
  if (!Application) Application = this;
}

TApplication::~TApplication() {
  // Forms go while the global pointer is still set, so a Guard running in a form's destructor can
  // still show its exception.
  DestroyForms();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // Hidden dialogs must not keep the loop alive, nor closing one of them end it: the loop
  // ends with the main form only.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    app->setQuitOnLastWindowClosed(false);
}

QTranslator* TApplication::InstallRussianQtTexts() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

QString TApplication::ProgramFolder() const {
  return programFolder_.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder_;
}

void TApplication::Adopt(QWidget* form) {
  forms_.emplace_back(form);
  if (!mainForm_) {
    mainForm_ = form;
    form->installEventFilter(this);
  }
}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainForm_ && event->type() == QEvent::Close) {
    // Let the window handle the close first; the loop ends once the close went through.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Runs from the event queue, after the close was handled: a form that refused to close
          // is still visible, and the loop goes on.
          if (mainForm_ && !mainForm_->isVisible()) Terminate();
        },
        Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void TApplication::Run() {
  if (mainForm_) mainForm_->show();
  QCoreApplication::exec();
}

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::DestroyForms() {
  // A form already destroyed elsewhere has left a null QPointer, and deleting null does nothing.
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) delete it->data();
  forms_.clear();
}

AnsiString TApplication::ExceptionBoxText(const AnsiString& message) {
  AnsiString text = message;
  // Compared as unsigned bytes, so non-ASCII letters count as above '.' even where char is signed.
  // "Failed" becomes "Failed.", while "Failed." and "Failed!" stay as they are, '!' sorting below
  // '.'.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
    text += '.';
  return text;
}

void TApplication::ShowException(const AnsiString& message) {
  MessageRequest r;
  r.text = ToQString(ExceptionBoxText(message));
  r.caption = ToQString(title_);
  r.icon = MessageIcon::Error;
  r.buttons = MessageButtons::Ok;
  CurrentInteraction().Message(r);
}

void TApplication::HandleException() {
  try {
    // Rethrows the exception in flight to sort it by type; with none being handled, this would end
    // the program through std::terminate.
    throw;
  } catch (const rtl::EAbort&) {
    // The silent abort: nothing to show.
  } catch (const rtl::Exception& e) {
    ShowException(e.Message());
  } catch (const std::exception& e) {
    ShowException(ToAnsi(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    ShowException(AnsiString());
  }
}

void TApplication::HelpContents() {
  const QString name = ToQString(helpFile_);
  const QFileInfo info(QFileInfo(name).isAbsolute() ? name : ProgramFolder() + QLatin1Char('/') + name);
  if (!name.isEmpty() && info.isFile()) {
    if (!CurrentInteraction().OpenDocument(info.absoluteFilePath()))
      MessageBox(AnsiString("Не удается открыть файл справки "_a) + helpFile_ + ".", AnsiString(),
                 MB_OK | MB_ICONERROR);
    return;
  }
  MessageBox(AnsiString("Не удается найти файл справки "_a) + helpFile_ + ".", AnsiString(),
             MB_OK | MB_ICONERROR);
}

}  // namespace ui
