// Modal result, opening position and close handling of the class library's forms.
#include "ui/Form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "ui/Application.h"
#include "ui/Interaction.h"

namespace ui {

TForm::TForm(QWidget* parent) : QDialog(parent) {}

void TForm::SetModalResult(int result) {
  // done() would close the window, so mrNone is only stored and a running modal loop goes on.
  if (result == mrNone) {
    setResult(mrNone);
    return;
  }
  done(result);
}

int TForm::ShowModal() { return CurrentInteraction().ShowModal(*this); }

void TForm::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, such as on restoring a minimized window;
  // skipping them keeps the place the user chose.
  if (!event->spontaneous()) {
    QRect area;
    if (position_ == FormPosition::MainFormCenter && Application && Application->MainForm() &&
        Application->MainForm() != this && Application->MainForm()->isVisible())
      area = Application->MainForm()->frameGeometry();
    else if (position_ != FormPosition::Designed && QGuiApplication::primaryScreen())
      area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.isValid()) {
      QRect frame = frameGeometry();
      frame.moveCenter(area.center());
      move(frame.topLeft());
    }
  }
  QDialog::showEvent(event);
}

// QDialog's own reject() would finish with 0, which equals mrNone here and could not be told from
// no result.
void TForm::reject() { done(mrCancel); }

}  // namespace ui
