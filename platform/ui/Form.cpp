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

void TForm::SetDialogBorder(int width, int height) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(width, height);
}

void TForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    // The client area is centred on the main window's client area (or the screen's work
    // area). The window manager's frame is known only once a window has been shown, so a
    // placement by the frame would put the first opening elsewhere than every later one.
    QRect area;
    if (position_ == FormPosition::MainFormCenter && Application && Application->MainForm() &&
        Application->MainForm() != this && Application->MainForm()->isVisible())
      area = Application->MainForm()->geometry();
    else if (position_ != FormPosition::Designed && QGuiApplication::primaryScreen())
      area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.isValid()) {
      QRect client(QPoint(), size());
      client.moveCenter(area.center());
      setGeometry(client);
    }
  }
  QDialog::showEvent(event);
}

// QDialog's own reject() would finish with 0, which equals mrNone here and could not be told from
// no result.
void TForm::reject() { done(mrCancel); }

}  // namespace ui
