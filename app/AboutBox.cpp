// About box: the program's name, version text and purpose; "ОК" closes it.
#include "app/AboutBox.h"

#include <QFont>

#include "ui_AboutBox.h"

namespace app {

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : ui::TForm(parent), ui_(std::make_unique<Ui::TForm4>()) {
  ui_->setupUi(this);
  // MS Sans Serif 11 px for the box and 16 px bold for the program's name; DejaVu Sans
  // Condensed stands in for MS Sans Serif, which Linux does not have.
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  setFont(font);
  QFont title = font;
  title.setPixelSize(16);
  title.setBold(true);
  ui_->StaticText1->setFont(title);
  SetDialogBorder(488, 140);
  SetPosition(ui::FormPosition::MainFormCenter);
  connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TForm4::~TForm4() = default;

void TForm4::Button1Click() { SetModalResult(ui::mrOk); }

}  // namespace app
