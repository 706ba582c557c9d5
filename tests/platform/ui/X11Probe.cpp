// Run under an X server with a window manager: shows the program's kinds of message box and a
// form centred on the main window three times, and prints what the X server holds for each,
// one line per window, fields separated by tabs:
//   box <what> <WM_NAME> <_NET_WM_NAME> <_NET_WM_VISIBLE_NAME, the name the manager shows>
//   form <opening> <client x> <client y> <width> <height> <main client x> <y> <width> <height>
// Places are read from the server (the client area's place on the root window), not from Qt.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <xcb/xcb.h>

#include "rtl/AnsiString.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Form.h"

namespace {

xcb_connection_t* g_conn = nullptr;

xcb_atom_t Atom(const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(g_conn, xcb_intern_atom(g_conn, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// The property's bytes; "<none>" when the window does not have it.
std::string Property(xcb_window_t w, const char* name) {
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      g_conn, xcb_get_property(g_conn, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::string out = "<none>";
  if (r && r->type != XCB_ATOM_NONE)
    out.assign(static_cast<const char*>(xcb_get_property_value(r)), std::size_t(xcb_get_property_value_length(r)));
  std::free(r);
  return out;
}

// True once the window manager manages the window (it has set WM_STATE and the frame).
bool Managed(xcb_window_t w) { return Property(w, "WM_STATE") != "<none>" && Property(w, "_NET_FRAME_EXTENTS") != "<none>"; }

QRect ClientOnRoot(QWidget& window) {
  const xcb_window_t w = xcb_window_t(window.winId());
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(g_conn, xcb_get_geometry(g_conn, w), nullptr);
  xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
      g_conn, xcb_translate_coordinates(g_conn, w, g ? g->root : 0, 0, 0), nullptr);
  const QRect r = g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
  std::free(g);
  std::free(t);
  return r;
}

// Waits (bounded) until the window is managed and the manager's last changes have arrived.
bool WaitManaged(QWidget& window, int milliseconds = 10000) {
  const xcb_window_t w = xcb_window_t(window.winId());
  const bool ok = QTest::qWaitFor([&] { return Managed(w); }, milliseconds);
  std::free(xcb_get_input_focus_reply(g_conn, xcb_get_input_focus(g_conn), nullptr));  // a round trip
  QCoreApplication::processEvents();
  return ok;
}

// Shows the first window. A window mapped while the manager is still starting can be missed
// by it for good; mapping it again once the manager runs brings it under its care.
bool ShowFirstWindow(QWidget& window) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    window.show();
    if (WaitManaged(window, 1000)) return true;
    window.hide();
  }
  return false;
}

// Runs `act` on the modal window that `show` opens, once the manager has it on screen.
void OnModal(const std::function<void()>& show, const std::function<void(QWidget&)>& act) {
  QTimer::singleShot(0, [act] {
    QWidget* modal = nullptr;
    (void)QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 10000);
    if (!modal) {
      std::puts("error\tno modal window");
      std::exit(3);
    }
    if (!WaitManaged(*modal)) std::puts("error\twindow not managed");
    act(*modal);
  });
  show();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication qt(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("klv"));
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) {
    std::puts("error\tnot on X11");
    return 2;
  }
  g_conn = x11->connection();
  // A window manager announces itself on the root window.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(g_conn)).data->root;
  if (!QTest::qWaitFor([&] { return Property(root, "_NET_SUPPORTING_WM_CHECK") != "<none>"; }, 10000)) {
    std::puts("error\tno window manager");
    return 2;
  }

  ui::TApplication application;
  application.Initialize();
  application.SetTitle(AnsiString("КЛВ-ВР7"_a));
  application.SetHelpFile("missing.HLP");
  application.SetProgramFolder(QStringLiteral("/nonexistent"));
  QWidget* main = nullptr;
  application.CreateForm(main);
  main->setGeometry(60, 50, 900, 640);
  if (!ShowFirstWindow(*main)) {
    std::puts("error\tthe main window is not managed");
    return 2;
  }

  const struct {
    const char* what;
    std::function<void()> show;
  } boxes[] = {
      {"save question",
       [] { ui::MessageBox("Сохранить изменения в таблицах ?"_a, "", ui::MB_YESNO | ui::MB_ICONQUESTION); }},
      {"help", [&] { application.HelpContents(); }},
      {"message dialog", [] { ui::ShowMessage("Соединение было разорвано"_a); }},
      {"exception box", [&] { application.ShowException("Error while writing occurred. (Disk full?)"); }},
      {"error box", [] { ui::MessageBox("База данных повреждена !"_a, "Ошибка"_a, ui::MB_OK | ui::MB_ICONERROR); }},
  };
  for (const auto& b : boxes) {
    OnModal(b.show, [&b](QWidget& box) {
      const xcb_window_t w = xcb_window_t(box.winId());
      std::printf("box\t%s\t%s\t%s\t%s\n", b.what, Property(w, "WM_NAME").c_str(), Property(w, "_NET_WM_NAME").c_str(),
                  Property(w, "_NET_WM_VISIBLE_NAME").c_str());
      auto* messageBox = qobject_cast<QMessageBox*>(&box);
      if (messageBox && !messageBox->buttons().isEmpty()) messageBox->buttons().last()->click();
    });
  }

  ui::TForm form;
  form.setWindowTitle(QStringLiteral("probe form"));
  form.setFixedSize(524, 240);
  form.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                      Qt::MSWindowsFixedSizeDialogHint);
  form.SetPosition(ui::FormPosition::MainFormCenter);
  for (int opening = 1; opening <= 3; ++opening) {
    OnModal([&] { form.ShowModal(); },
            [&](QWidget&) {
              const QRect f = ClientOnRoot(form), m = ClientOnRoot(*main);
              std::printf("form\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", opening, f.x(), f.y(), f.width(), f.height(),
                          m.x(), m.y(), m.width(), m.height());
              form.SetModalResult(ui::mrCancel);
            });
  }
  std::fflush(stdout);
  return 0;
}
