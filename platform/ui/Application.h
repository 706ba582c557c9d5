// TApplication: the class library's application object over QApplication: title (caption
// of message dialogs and of the exception box), help file, the forms it created, the main
// form whose closing ends the message loop, and the exception box.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <QWidget>
#include <vector>

#include "rtl/AnsiString.h"

namespace ui {

class TApplication;
// The one application object, like the class library's global.
extern TApplication* Application;

class TApplication : public QObject {
  Q_OBJECT
 public:
  TApplication();
  ~TApplication() override;

  // Prepares the application (a QApplication must exist); installs nothing else.
  void Initialize();
  // Installs Qt's own Russian texts (file dialogs, standard buttons, edit menus), as the
  // program speaks Russian whatever the locale. Returns the installed translator (owned by
  // the QCoreApplication), or nullptr when Qt's translations are missing: the dialogs then
  // stay in English.
  static QTranslator* InstallRussianQtTexts();

  void SetTitle(const AnsiString& title) { title_ = title; }
  const AnsiString& Title() const { return title_; }
  void SetHelpFile(const AnsiString& name) { helpFile_ = name; }
  const AnsiString& HelpFile() const { return helpFile_; }
  // The folder where the help file is looked for: the program's folder unless set.
  void SetProgramFolder(const QString& folder) { programFolder_ = folder; }
  QString ProgramFolder() const;

  // Creates a window of class T and stores it in `ref`; the first window created while
  // there is no main form becomes the main form. The application destroys its windows.
  template <class T>
  void CreateForm(T*& ref) {
    ref = new T();
    Adopt(ref);
  }
  QWidget* MainForm() const { return mainForm_; }

  // Runs the message loop until the main form is closed or Terminate is called.
  void Run();
  void Terminate();
  // Destroys the windows created by CreateForm, last created first.
  void DestroyForms();

  // The exception box: the message, a full stop appended when the message is not empty and
  // its last character sorts above "."; stop icon, OK, the title as caption.
  void ShowException(const AnsiString& message);
  static AnsiString ExceptionBoxText(const AnsiString& message);

  // Shows the exception being handled (call inside a catch block) as the message loop does:
  // the silent abort EAbort shows nothing, an Exception its message, anything else an
  // empty box.
  void HandleException();
  // Runs an event handler; an exception that leaves it ends the handler in the exception
  // box, and the message loop goes on.
  template <class F>
  static void Guard(F&& handler) {
    try {
      handler();
    } catch (...) {
      if (Application) Application->HandleException();
    }
  }

  // Opens the help file's contents with the desktop's handler; when it is missing, says so.
  void HelpContents();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Adopt(QWidget* form);

  AnsiString title_;
  AnsiString helpFile_;
  QString programFolder_;
  QPointer<QWidget> mainForm_;
  std::vector<QPointer<QWidget>> forms_;
};

}  // namespace ui
