// About box: the program's name, version text and purpose; "ОК" closes it.
#include "app/Unit4.h"

#include "ui_Unit4.h"

namespace app {

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : ui::TForm(parent), ui_(std::make_unique<Ui::TForm4>()) {
  ui_->setupUi(this);
  // A dialog border: fixed size, no resizing, no size grip.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(488, 140);
  SetPosition(ui::FormPosition::MainFormCenter);
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TForm4::~TForm4() = default;

void TForm4::Button1Click() { SetModalResult(ui::mrOk); }

}  // namespace app
