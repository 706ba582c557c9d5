// Queue-driven answers for tests; every request is logged before it is answered.
#include "ui/ScriptedInteraction.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

namespace ui {

// Keeping the replaced interaction lets instances nest. The destructor reinstalls previous_
// whatever is in force by then, so nested instances must be destroyed in reverse order of
// construction.
ScriptedInteraction::ScriptedInteraction() { previous_ = SetInteraction(this); }

ScriptedInteraction::~ScriptedInteraction() { SetInteraction(previous_); }

void ScriptedInteraction::AnswerMessage(int modalResult) {
  steps_.push_back(Step{Asked::Message, modalResult, false, {}, {}});
}

void ScriptedInteraction::PickFile(const QString& path) {
  steps_.push_back(Step{Asked::File, 0, false, path, {}});
}

void ScriptedInteraction::CancelFile() { steps_.push_back(Step{Asked::File, 0, true, {}, {}}); }

void ScriptedInteraction::OnModal(std::function<void(QDialog&)> act) {
  steps_.push_back(Step{Asked::Modal, 0, false, {}, std::move(act)});
}

void ScriptedInteraction::OnModalLoop(std::function<void(QDialog&)> act) {
  Step s{Asked::Modal, 0, false, {}, std::move(act)};
  s.loop = true;
  steps_.push_back(std::move(s));
}

std::vector<ScriptedInteraction::Asked> ScriptedInteraction::Messages() const {
  std::vector<Asked> out;
  for (const Asked& a : log_)
    if (a.kind == Asked::Message) out.push_back(a);
  return out;
}

// Only the front step is considered, so steps must be queued in the exact order the dialogs
// appear, across all kinds. On a mismatch the throw comes before the pop, leaving the queue as it
// was.
ScriptedInteraction::Step ScriptedInteraction::Take(Asked::Kind kind, const QString& what) {
  if (steps_.empty() || steps_.front().kind != kind)
    throw UnexpectedInteraction("unexpected dialog: " + what.toStdString());
  Step s = std::move(steps_.front());
  steps_.pop_front();
  return s;
}

int ScriptedInteraction::Message(const MessageRequest& request) {
  Asked a{Asked::Message, request, {}, {}, {}};
  log_.push_back(a);
  // A box with only OK needs no script: it is acknowledged unless an answer is queued.
  if (request.buttons == MessageButtons::Ok &&
      (steps_.empty() || steps_.front().kind != Asked::Message))
    return mrOk;
  // With PickFile at the front, an OK-only box has already returned mrOk and left that step
  // queued, while a YesNo box reaches this line and throws.
  return Take(Asked::Message, QStringLiteral("message \"%1\"").arg(request.text)).result;
}

bool ScriptedInteraction::ChooseFile(const FileDialogRequest& request, QString& chosen) {
  Asked a{Asked::File, {}, request, {}, {}};
  log_.push_back(a);
  Step s = Take(Asked::File, QStringLiteral("file dialog"));
  // On cancel, chosen keeps the caller's value.
  if (s.cancel) return false;
  chosen = s.path;
  return true;
}

int ScriptedInteraction::ShowModal(QDialog& form) {
  Asked a{Asked::Modal, {}, {}, form.objectName(), {}};
  log_.push_back(a);
  Step s = Take(Asked::Modal, QStringLiteral("modal window %1").arg(form.objectName()));
  form.setResult(mrNone);
  if (s.loop) {
    // The zero timer is set before exec() and fires once its loop runs; exec() blocks, so act
    // could not be called after it.
    QTimer::singleShot(0, &form, [&form, act = std::move(s.act)] {
      // The platform reports the activation through its event queue.
      for (int i = 0; i < 100 && !form.isActiveWindow(); ++i) QCoreApplication::processEvents();
      // The wait for activation is bounded at 100 rounds, so act runs even if the window never
      // becomes active.
      if (act) act(form);
      if (form.isVisible()) form.done(form.result());
    });
    return form.exec();
  }
  form.show();  // runs the window's show handler, as a modal opening does
  if (s.act) s.act(form);
  // hide() leaves the result alone: if act set mrOk, 1 is returned; if nothing set one, mrNone.
  if (form.isVisible()) form.hide();
  return form.result();
}

bool ScriptedInteraction::OpenDocument(const QString& path) {
  Asked a{Asked::Document, {}, {}, {}, path};
  log_.push_back(a);
  // Documents take no step from the queue; the flag in force at the call decides.
  return !refuseDocuments_;
}

}  // namespace ui
