// The splash window TForm5, shown modally before the main window: no border, the
// maker's picture, closed by its 3000 ms timer only.
#pragma once

#include <memory>

#include "ui/Form.h"
#include "ui/Timer.h"

namespace Ui {
class TForm5;
}

namespace app {

class TForm5 : public ui::TForm {
  Q_OBJECT
 public:
  explicit TForm5(QWidget* parent = nullptr);
  ~TForm5() override;

  Ui::TForm5& Controls() { return *ui_; }
  ui::TTimer Timer1;

  void FormShow();
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Esc does not close the splash; only the timer does.
  void reject() override {}

 private:
  std::unique_ptr<Ui::TForm5> ui_;
};

// Points to the splash only while it exists: from its creation at start-up until it is
// destroyed after its timer closed it, before the main window is made.
extern TForm5* Form5;

}  // namespace app
