// Splash window: FormShow enables the timer, whose expiry sets the modal result to OK.
#include "app/Splash.h"

#include <QCloseEvent>
#include <QShowEvent>

#include "ui_Splash.h"

namespace app {

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent) : ui::TForm(parent), ui_(std::make_unique<Ui::TForm5>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(400, 77);
  SetPosition(ui::FormPosition::ScreenCenter);
  Timer1.SetEnabled(false);
  Timer1.SetInterval(3000);
  Timer1.OnTimer = [this] { Timer1Timer(); };
}

TForm5::~TForm5() = default;

void TForm5::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TForm5::closeEvent(QCloseEvent* event) {
  // Only a modal result (set by the timer) lets the splash go.
  if (ModalResult() == ui::mrNone) event->ignore();
}

void TForm5::FormShow() { Timer1.SetEnabled(true); }

void TForm5::Timer1Timer() { SetModalResult(ui::mrOk); }

}  // namespace app
