// TForm: a dialog window as the class library knows it: a modal result that ends its modal
// loop when set, a closing that counts as Cancel, and an opening position (centred on the
// desktop or on the main window). Shown modally only through the Interaction seam.
#pragma once

#include <QDialog>

#include "ui/Interaction.h"

namespace ui {

enum class FormPosition { Designed, ScreenCenter, MainFormCenter };

class TForm : public QDialog {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);

  // Setting a result other than mrNone ends the modal loop with it.
  void SetModalResult(int result);
  int ModalResult() const { return result(); }
  // Shows the window modally (through the Interaction in force) and returns its result.
  int ShowModal();

  void SetPosition(FormPosition position) { position_ = position; }
  FormPosition Position() const { return position_; }

  // A dialog border: a title and a close box, the given fixed size, no resizing.
  void SetDialogBorder(int width, int height);

 protected:
  void showEvent(QShowEvent* event) override;
  // The close box and Esc end the modal loop with mrCancel, as in the class library.
  void reject() override;

 private:
  FormPosition position_ = FormPosition::Designed;
};

}  // namespace ui
