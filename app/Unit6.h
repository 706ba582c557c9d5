// Unit6: the data export dialog, TForm6. A stand-in window until its own unit lands:
// it is created at start-up like the others and can be shown modally.
#pragma once

#include "ui/Form.h"

namespace app {

class TForm6 : public ui::TForm {
  Q_OBJECT
 public:
  explicit TForm6(QWidget* parent = nullptr);
};

extern TForm6* Form6;

}  // namespace app
