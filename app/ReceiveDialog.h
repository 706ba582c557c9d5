// Transfer: the receive dialog TForm2, in which the user downloads both archives of the
// connected press into the press link's record buffers, and the flag DataReceived that tells
// the archive read command whether a complete transfer stands.
//
// DataReceived is 1 only after every cell of both archives was read by the last transfer; it
// is cleared by the cancel button and by the archive read command when it starts. The dialog
// closes with OK exactly when it is 1, and with Cancel only through its cancel button (Esc and
// a close request from the window manager press that button).
//
// Enter presses "Принять данные" at every opening: the button takes the focus when the dialog
// opens and whenever it is enabled again. Disabling it during the transfer hands the focus to
// the cancel button, and a focused button is the one Enter presses.
#pragma once

#include <cstdint>
#include <memory>

#include "rtl/AnsiString.h"
#include "ui/Form.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace Ui {
class TForm2;
}

namespace app {

class TForm2 : public ui::TForm {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  Ui::TForm2& Controls() { return *ui_; }

  // ---- controls (from the form resource)
  QLabel* StaticText1 = nullptr;
  QLabel* StaticText2 = nullptr;
  QLabel* StaticText3 = nullptr;
  QLabel* StaticText4 = nullptr;
  QLabel* StaticText5 = nullptr;
  QLabel* StaticText6 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Принять данные", the default button
  QPushButton* BitBtn2 = nullptr;  // "Cancel", the cancel button (modal result Cancel)

  // ---- event handlers
  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();

  // A static text with the class library's auto-size: never narrower than designed, wider
  // when its text needs it.
  void SetStaticText(QLabel* label, const AnsiString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  // Gives "Принять данные" the focus back when it is enabled again.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Esc and the window manager's close request press the cancel button.
  void reject() override;

 private:
  std::unique_ptr<Ui::TForm2> ui_;
};

extern TForm2* Form2;
// 1 after a complete transfer of both archives, 0 otherwise.
extern std::uint8_t DataReceived;

// The transfer behind "Принять данные": the record counts, then cells 1..MainRecordCount of
// the main archive and 1..AdditionalRecordCount of the additional archive, with the progress
// bar of `form` repainted for every cell. Blocks the thread: no window messages are processed.
void ReceiveArchive(TForm2& form);
// The same on the global dialog Form2.
void ReceiveArchive();

}  // namespace app
