// A scripted Interaction for tests: answers each dialog from a queue of steps and records
// what was asked, so a test reads like the user's road ("Yes", a file name, a button in a
// modal window). A question with no answer queued for it fails the test loudly.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "ui/Interaction.h"

namespace ui {

class ScriptedInteraction : public Interaction {
 public:
  // What the program asked of the user, in order.
  struct Asked {
    enum Kind { Message, File, Modal, Document } kind;
    MessageRequest message;   // Message
    FileDialogRequest file;   // File
    QString form;             // Modal: the window's object name
    QString document;         // Document
  };

  // Installs itself as the interaction in force for its lifetime.
  ScriptedInteraction();
  ~ScriptedInteraction() override;

  // Queue the next answers.
  void AnswerMessage(int modalResult);           // e.g. mrYes, mrNo, mrOk
  void PickFile(const QString& path);            // the next file dialog returns path
  void CancelFile();                             // the next file dialog is cancelled
  // The next modal window: `act` runs while the window is shown (it may press buttons,
  // set the modal result or fire timers); the modal result of the window is returned.
  void OnModal(std::function<void(QDialog&)> act);
  // From now on documents cannot be opened (no program for their type) or, again, can.
  void RefuseDocuments(bool refuse = true) { refuseDocuments_ = refuse; }
  // The same, with the window in its own modal loop (QDialog::exec) as in the program:
  // `act` runs inside that loop once the window is active, so keys sent to the window reach
  // the control that has the focus. A window still open after `act` ends its loop with the
  // result it holds.
  void OnModalLoop(std::function<void(QDialog&)> act);

  const std::vector<Asked>& Log() const { return log_; }
  std::vector<Asked> Messages() const;   // only the message boxes
  bool Idle() const { return steps_.empty(); }
  void ClearLog() { log_.clear(); }

  int Message(const MessageRequest& request) override;
  bool ChooseFile(const FileDialogRequest& request, QString& chosen) override;
  int ShowModal(QDialog& form) override;
  bool OpenDocument(const QString& path) override;

 private:
  struct Step {
    Asked::Kind kind;
    int result = 0;
    bool cancel = false;
    QString path;
    std::function<void(QDialog&)> act;
    bool loop = false;
  };
  Step Take(Asked::Kind kind, const QString& what);

  std::deque<Step> steps_;
  std::vector<Asked> log_;
  Interaction* previous_ = nullptr;
  bool refuseDocuments_ = false;
};

// Thrown when the program asks something the script did not expect.
class UnexpectedInteraction : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace ui
