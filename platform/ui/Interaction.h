// Interaction: the one seam through which every modal exchange with the user passes
// (message boxes, file dialogs, modal windows, documents opened with the desktop's handler).
// The program installs the Qt implementation; tests install a scripted one that answers
// from a queue and records what was asked, so no test ever waits for a human.
#pragma once

#include <QString>

class QDialog;

namespace ui {

// Modal results and message-box answers, with the class library's values.
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

enum class MessageIcon { None, Information, Question, Warning, Error };  // Error: the stop icon
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageRequest {
  QString text;
  QString caption;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
};

enum class FileDialogKind { Open, Save };

// A file dialog as the class library describes it: the filter in its "Text|*.ext|..." syntax,
// a 1-based filter index, a default extension and the initial file name.
struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  QString filter;
  int filterIndex = 1;
  QString defaultExt;
  QString fileName;
  QString initialDir;
  QString title;
};

class Interaction {
 public:
  virtual ~Interaction() = default;
  // Shows a message box and returns the button pressed (mrOk, mrCancel, mrYes, mrNo).
  virtual int Message(const MessageRequest& request) = 0;
  // Shows a file dialog; true and the chosen path when the user picked a file.
  virtual bool ChooseFile(const FileDialogRequest& request, QString& chosen) = 0;
  // Runs the window modally and returns its modal result.
  virtual int ShowModal(QDialog& form) = 0;
  // Opens a document with the desktop's handler for its type.
  virtual bool OpenDocument(const QString& path) = 0;
};

// The interaction in force: the Qt one unless a test has installed another.
Interaction& CurrentInteraction();
// Installs `interaction` (nullptr: back to the Qt one) and returns the one it replaces.
Interaction* SetInteraction(Interaction* interaction);

// Converts the class library's filter "Базы данных|*.db|Все|*.*" to Qt's
// "Базы данных (*.db);;Все (*.*)"; patterns separated by ';' become blank-separated.
QString QtFilterFromLibraryFilter(const QString& filter);
// Appends the default extension (with or without its leading dot) to a name without one.
QString ApplyDefaultExt(const QString& path, const QString& defaultExt);

}  // namespace ui
