// The program entry: the splash closes only by its timer, the main window comes after it,
// the five windows are created in order, and exceptions reaching the entry end in the
// exception box with exit code 0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "app/Klv.h"
#include "app/ReceiveDialog.h"
#include "app/MainWindow.h"
#include "app/ChartWindow.h"
#include "app/AboutBox.h"
#include "app/Splash.h"
#include "app/ExportDialog.h"
#include "app/Units.h"
#include "dbf/Dbf_lang.h"
#include "dbf/Dbf_str.h"
#include "press/Usbbus.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui/ScriptedInteraction.h"
#include "ui_Splash.h"

using ui::ScriptedInteraction;

namespace {

void ForgetWindows() {
  app::Form1 = nullptr;
  app::Form2 = nullptr;
  app::Form3 = nullptr;
  app::Form4 = nullptr;
  app::Form6 = nullptr;
}

}  // namespace

TEST(Splash, ClosesOnlyByItsTimer) {
  ScriptedInteraction script;
  app::TForm5 splash;
  EXPECT_EQ(splash.size(), QSize(400, 77));
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(splash.Timer1.Enabled());
  EXPECT_EQ(splash.Timer1.Interval(), 3000);
  script.OnModal([](QDialog& d) {
    auto& s = static_cast<app::TForm5&>(d);
    EXPECT_TRUE(s.Timer1.Enabled());  // FormShow started it
    QTest::mouseClick(s.Controls().Image1, Qt::LeftButton);
    QTest::mouseClick(&s, Qt::LeftButton);
    QTest::keyClick(&s, Qt::Key_Escape);
    QTest::keyClick(&s, Qt::Key_Return);
    s.close();
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(s.ModalResult(), ui::mrNone);
    s.Timer1.Trigger();  // 3000 ms have passed
    EXPECT_FALSE(s.isVisible());
  });
  EXPECT_EQ(splash.ShowModal(), ui::mrOk);
  EXPECT_FALSE(splash.Controls().Image1->pixmap().isNull());
}

TEST(Entry, SplashThenTheWindowsInOrderThenTheLoopUntilTheMainWindowCloses) {
  ui::TApplication application;
  ScriptedInteraction script;
  bool splashGoneWhenMainShown = false;
  bool mainVisible = false;
  script.OnModal([](QDialog& d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("TForm5"));
    static_cast<app::TForm5&>(d).Timer1.Trigger();
  });
  QTimer::singleShot(0, [&] {
    splashGoneWhenMainShown = app::Form5 == nullptr;
    mainVisible = app::Form1 && app::Form1->isVisible();
    if (app::Form1) app::Form1->close();
  });
  EXPECT_EQ(app::WinMain(), 0);
  EXPECT_TRUE(splashGoneWhenMainShown);
  EXPECT_TRUE(mainVisible);
  EXPECT_EQ(application.Title(), AnsiString("КЛВ-ВР7"_a));
  EXPECT_EQ(application.HelpFile(), "klv.HLP");
  ASSERT_NE(app::Form1, nullptr);
  EXPECT_EQ(application.MainForm(), app::Form1);
  EXPECT_NE(app::Form2, nullptr);
  EXPECT_NE(app::Form3, nullptr);
  EXPECT_NE(app::Form4, nullptr);
  EXPECT_NE(app::Form6, nullptr);
  EXPECT_TRUE(script.Messages().empty());
  application.DestroyForms();
  ForgetWindows();
}

TEST(Entry, ExceptionsEndInTheExceptionBoxAndExitCodeZero) {
  const struct {
    std::function<void()> fault;
    QString shown;
  } cases[] = {
      {[] { throw 42; }, QString()},
      {[] { throw std::runtime_error("not of the class library"); }, QString()},
      {[] { throw rtl::Exception(AnsiString("Сбой при запуске"_a)); }, QStringLiteral("Сбой при запуске.")},
  };
  for (const auto& c : cases) {
    ui::TApplication application;
    ScriptedInteraction script;
    script.OnModal([&](QDialog&) { c.fault(); });
    EXPECT_EQ(app::WinMain(), 0);
    const auto asked = script.Messages();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message.text, c.shown);
    EXPECT_EQ(asked[0].message.icon, ui::MessageIcon::Error);
    EXPECT_EQ(asked[0].message.buttons, ui::MessageButtons::Ok);
    EXPECT_EQ(app::Form5, nullptr);
    EXPECT_EQ(app::Form1, nullptr);  // the fault came before the windows
  }
}

namespace {

// The units' start-up and exit work, followed unit by unit: at start-up the engine's
// messages are there from the first unit on, the press link is cleared by its bus unit and
// not before; at exit the units go in the reverse order, the engine (its settings object, made by
// the first dataset, and its messages) last, and a connected press stays connected.
TEST(Units, StartUpAndExitWorkInTheirOrder) {
  // What can be seen after each unit's work.
  auto seen = [](const char* unit) {
    std::string s = std::string(unit) + ":";
    s += dbf::STRING_INVALID_DBF_FILE == "Invalid DBF file." ? " messages" : " no messages";
    s += press::UsbBus.DeviceType[0] == 0 && press::UsbBus.PressCount == 0 ? ", press link cleared" : ", press link as found";
    s += press::UsbBus.Connected ? ", connected" : "";
    s += dbf::DbfGlobals ? ", engine settings" : "";
    return s;
  };
  std::vector<std::string> steps;
  auto record = [&](const char* unit) { steps.push_back(seen(unit)); };

  app::FinalizeUnits();  // as before the program starts: no messages
  std::strcpy(press::UsbBus.DeviceType, "stale");
  press::UsbBus.PressCount = 2;
  app::InitializeUnits(record);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "table engine: messages, press link as found",
                       "CRC: messages, press link as found",
                       "driver: messages, press link as found",
                       "receive dialog: messages, press link as found",
                       "press commands: messages, press link as found",
                       "bus: messages, press link cleared",
                       "main window: messages, press link cleared",
                       "chart window: messages, press link cleared",
                       "about box: messages, press link cleared",
                       "splash: messages, press link cleared",
                       "export dialog: messages, press link cleared",
                   }));

  dbf::EnsureDbfGlobals();  // what the first TDbf does
  press::UsbBus.Connected = true;  // a press still connected when the program ends
  steps.clear();
  app::FinalizeUnits(record);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "export dialog: messages, press link cleared, connected, engine settings",
                       "splash: messages, press link cleared, connected, engine settings",
                       "about box: messages, press link cleared, connected, engine settings",
                       "chart window: messages, press link cleared, connected, engine settings",
                       "main window: messages, press link cleared, connected, engine settings",
                       "bus: messages, press link cleared, connected, engine settings",
                       "press commands: messages, press link cleared, connected, engine settings",
                       "receive dialog: messages, press link cleared, connected, engine settings",
                       "driver: messages, press link cleared, connected, engine settings",
                       "CRC: messages, press link cleared, connected, engine settings",
                       "table engine: no messages, press link cleared, connected",
                   }));
  press::UsbBus.Connected = false;
  app::InitializeUnits();  // the other tests of this program run with the messages filled
}

}  // namespace
