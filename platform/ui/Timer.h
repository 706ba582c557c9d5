// TTimer: the class library's timer (Interval, Enabled, OnTimer) over QTimer. Trigger()
// runs the expiry at once; tests drive timers with it instead of waiting on real time.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace ui {

class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr);

  void SetInterval(int ms);
  int Interval() const { return timer_.interval(); }
  void SetEnabled(bool enabled);
  bool Enabled() const { return timer_.isActive(); }
  std::function<void()> OnTimer;

  // The timer's expiry, as when the interval has passed.
  void Trigger();

 private:
  QTimer timer_;
};

}  // namespace ui
