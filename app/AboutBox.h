// The about box TForm4 ("О программе"), shown modally by the main window.
#pragma once

#include <memory>

#include "ui/Form.h"

namespace Ui {
class TForm4;
}

namespace app {

class TForm4 : public ui::TForm {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;

  Ui::TForm4& Controls() { return *ui_; }

  void Button1Click();

 private:
  std::unique_ptr<Ui::TForm4> ui_;
};

extern TForm4* Form4;

}  // namespace app
