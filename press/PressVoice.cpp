// The installed voice of the press link, silent until the main window installs its own.
#include "press/PressVoice.h"

namespace press {

namespace {
class TSilentVoice final : public TPressVoice {
 public:
  void SetStatusText(const AnsiString&) override {}
  void ShowMessage(const AnsiString&) override {}
};
TSilentVoice gSilent;
TPressVoice* gVoice = nullptr;
}  // namespace

void SetPressVoice(TPressVoice* voice) { gVoice = voice; }
TPressVoice& PressVoice() { return gVoice ? *gVoice : gSilent; }

}  // namespace press
