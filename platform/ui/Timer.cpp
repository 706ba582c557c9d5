// A repeating timer with the class library's enable semantics.
#include "ui/Timer.h"

namespace ui {

TTimer::TTimer(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, &TTimer::Trigger);
}

void TTimer::SetInterval(int ms) { timer_.setInterval(ms); }

void TTimer::SetEnabled(bool enabled) {
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}

void TTimer::Trigger() {
  if (OnTimer) OnTimer();
}

}  // namespace ui
