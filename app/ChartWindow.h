// The chart window TForm3, "ЭК-ВР7 промежуточные данные". It charts five partial values
// of one quantity of the current row of the main window's Dbf1 as bars and the row's
// average as a line; the main window's ChartMode picks the quantity when it is shown.
// Created at start-up, hidden, until exit; nothing in the program opens it.
#pragma once

#include <QPushButton>
#include <cstdint>
#include <memory>

#include "chart/Chart.h"
#include "ui/Form.h"

namespace Ui {
class TForm3;
}

namespace app {

// When 1, a click on the window's own surface closes it with mrOk.
extern std::uint8_t CloseChartOnClick;

class TForm3 : public ui::TForm {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

  Ui::TForm3& Controls() { return *ui_; }

  chart::TChart* Chart2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  chart::TBarSeries Series1;       // the five bars
  chart::TFastLineSeries Series2;  // the average

  // ---- event handlers
  void FormShow();      // rebuilds the chart from the current row by ChartMode
  void FormClick();     // closes the window when CloseChartOnClick is 1
  void BitBtn1Click();  // "Печать": 4 % margins, then the print preview of Chart2

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::TForm3> ui_;
  bool pressed_ = false;
};

extern TForm3* Form3;

}  // namespace app
