// TForm3 stand-in: caption and opening position only.
#include "app/Unit3.h"

namespace app {

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("TForm3"));
  setWindowTitle(QStringLiteral("Form3"));
  SetPosition(ui::FormPosition::MainFormCenter);
}

}  // namespace app
