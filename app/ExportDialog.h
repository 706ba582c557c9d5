// The data export dialog TForm6, "Экспорт данных". It writes Y runs of X values of
// the current row of the main window's Dbf1 into a ".dat" file chosen in the main window's
// SaveDialog2. Created at start-up, hidden, until exit; opened only by N24Click.
#pragma once

#include <QPushButton>
#include <memory>

#include "rtl/AnsiString.h"
#include "ui/Form.h"
#include "ui/MaskEdit.h"

namespace Ui {
class TForm6;
}

namespace app {

class TForm6 : public ui::TForm {
  Q_OBJECT
 public:
  explicit TForm6(QWidget* parent = nullptr);
  ~TForm6() override;

  Ui::TForm6& Controls() { return *ui_; }

  ui::TMaskEdit* MaskEdit1 = nullptr;  // start: the number of the first field, -99 to 999
  ui::TMaskEdit* MaskEdit2 = nullptr;  // Y: the number of runs
  ui::TMaskEdit* MaskEdit3 = nullptr;  // X: the values of each run
  QPushButton* BitBtn1 = nullptr;      // OK, modal result 1
  QPushButton* BitBtn2 = nullptr;      // Cancel, modal result 2

  // OK: the export; the dialog closes with mrOk whatever the export did.
  void BitBtn1Click();

 private:
  std::unique_ptr<Ui::TForm6> ui_;
};

extern TForm6* Form6;

}  // namespace app
