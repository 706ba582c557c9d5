// Unit3: the chart window, TForm3. A stand-in window until its own unit lands: it is created at
// start-up like the others and can be shown modally.
#pragma once

#include "ui/Form.h"

namespace app {

class TForm3 : public ui::TForm {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
};

extern TForm3* Form3;

}  // namespace app
