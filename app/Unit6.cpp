// TForm6 stand-in: caption and opening position only.
#include "app/Unit6.h"

namespace app {

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("TForm6"));
  setWindowTitle(QStringLiteral("Экспорт данных"));
  SetPosition(ui::FormPosition::MainFormCenter);
}

}  // namespace app
