// Empty captions on X11: the name properties are emptied whenever the window is about to be
// mapped (its show event comes after Qt has created the native window and written its title,
// before the window is mapped), so the window manager never sees Qt's fallback name.
#include "ui/WindowCaption.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QVariant>
#include <QWidget>

#if defined(KLV_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#define KLV_X11_CAPTIONS 1
#endif

namespace ui {

namespace {

#ifdef KLV_X11_CAPTIONS
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

void WriteEmptyName(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;  // another platform: nothing to mend
  xcb_connection_t* c = x11->connection();
  const xcb_window_t id = xcb_window_t(window.winId());
  const xcb_atom_t netWmName = Atom(c, "_NET_WM_NAME"), utf8 = Atom(c, "UTF8_STRING");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  if (netWmName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmName, utf8, 8, 0, "");
  xcb_flush(c);
}
#else
void WriteEmptyName(QWidget&) {}
#endif

// Watches one window; while its caption is empty, every showing writes the empty name.
class EmptyCaptionKeeper : public QObject {
 public:
  explicit EmptyCaptionKeeper(QWidget& window) : QObject(&window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && window_.windowTitle().isEmpty() &&
        window_.isWindow())
      WriteEmptyName(window_);
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

void SetCaption(QWidget& window, const QString& caption) {
  window.setWindowTitle(caption);
  static const char* const kWatched = "klvEmptyCaptionKept";
  if (caption.isEmpty() && !window.property(kWatched).toBool()) {
    window.setProperty(kWatched, true);
    window.installEventFilter(new EmptyCaptionKeeper(window));
  }
}

}  // namespace ui
