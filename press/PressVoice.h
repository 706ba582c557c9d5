// How the press link speaks to the user: the text of status panel 0 and the simple message
// dialog (the text, an OK button, the application title as caption; returns when closed).
// The main window implements it; until one is installed nothing is shown. Tests record it.
#pragma once

#include "rtl/AnsiString.h"

namespace press {

class TPressVoice {
 public:
  virtual ~TPressVoice() = default;
  virtual void SetStatusText(const AnsiString& text) = 0;
  virtual void ShowMessage(const AnsiString& text) = 0;
};

// Installs the voice (nullptr: a silent one). The caller keeps it alive while installed.
void SetPressVoice(TPressVoice* voice);
TPressVoice& PressVoice();

}  // namespace press
