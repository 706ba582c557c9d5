// Builds a sample archive (records as a press sends them, through the archive import), opens
// it with the main window's "Открыть" (the file dialog answered by a script) and saves
// pictures of the main window on both tabs, of the about box and of the splash.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <cstdio>
#include <vector>

#include "app/Resources.h"
#include "app/MainWindow.h"
#include "app/AboutBox.h"
#include "app/Splash.h"
#include "app/Units.h"
#include "app/core/ArchiveImport.h"
#include "app/core/ArchiveRecord.h"
#include "ui/Application.h"
#include "ui/PageControl.h"
#include "ui/ScriptedInteraction.h"
#include "ui/StatusBar.h"
#include "tools/ShotFiles.h"
#include "ui_MainWindow.h"

namespace {

// The buffer has count + 1 slots and record i is written at i * kArchiveRecordSize, so slot 0
// stays zero-filled and numbering starts at 1. With count 14 there are 15 slots.
std::vector<std::uint8_t> SampleBuffer(int count, bool additional) {
  std::vector<std::uint8_t> buffer(app::kArchiveRecordSize * std::size_t(count + 1));
  for (int i = 1; i <= count; ++i) {
    app::ArchiveRecord r;
    // Groups the records in threes: i = 3 gives series 1, number 3, and i = 4 gives series 2,
    // number 1.
    r.SeriesNo = std::uint8_t(1 + (i - 1) / 3);
    r.Number = std::uint8_t(1 + (i - 1) % 3);
    r.MaterialCode = std::uint8_t(i % 5);
    r.ShapeCode = std::uint8_t(i % 2);
    // Additional records cycle through kinds 2, 3, 1; main ones get 4 on each fourth record and 0
    // otherwise.
    r.TestKindCode = std::uint8_t(additional ? 1 + i % 3 : (i % 4 == 0 ? 4 : 0));
    r.Dimension1 = r.Dimension2 = r.Dimension3 = 100000;
    r.Force = std::uint32_t(250000 + i * 7310);
    r.Strength = std::uint32_t(25000 + i * 731);
    r.Coefficient = 100;
    r.RateUnit = 1;
    r.Rate = 600000;
    // The import keeps lengths below 100 mm (100000 um) and writes 0 for longer ones.
    r.Length = additional ? std::uint32_t(40000 + i * 5500) : 0;
    // The moduli keep each field in calendar range, with days ending at 28 so that the date exists
    // in every month. Record 14 gets 15:38:14 on day 15 of month 3.
    r.TestSecond = std::uint8_t(i % 60);
    r.TestMinute = std::uint8_t((i * 7) % 60);
    r.TestHour = std::uint8_t(9 + i % 8);
    r.TestDay = std::uint8_t(1 + i % 28);
    r.TestMonth = std::uint8_t(1 + i % 12);
    r.TestYear = 25;
    r.ForceFormatCode = 5;
    r.Work = additional ? std::uint32_t(1200 + i * 37) : 0;
    const auto bytes = r.ToBytes();
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + std::ptrdiff_t(app::kArchiveRecordSize * std::size_t(i)));
  }
  return buffer;
}

// Pending events are handled first so that queued layout and paint work is done before the grab.
// The widget is rendered directly, so windows covering it don't appear in the picture.
bool Save(QWidget& w, const QString& path) {
  QApplication::processEvents();
  return shots::Save(w.grab().toImage(), path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  const QString out = shots::OutputFolder(argc, argv);
  if (!shots::MakeOutputFolder(out)) return 1;
  app::InitResources();
  app::InitializeUnits();
  // Collects the results with &=, which doesn't short-circuit: after a failed save the remaining
  // pictures are still attempted, and the exit code becomes 1.
  bool ok = true;
  {
    // The enclosing block destroys the application object, splash and script before FinalizeUnits
    // runs.
    ui::TApplication application;
    application.Initialize();
    application.SetTitle(AnsiString("КЛВ-ВР7"_a));
    application.SetHelpFile("klv.HLP");

    app::TForm5 splash;
    splash.show();
    ok &= Save(splash, out + QStringLiteral("/splash.png"));
    splash.hide();

    application.CreateForm(app::Form1);
    application.CreateForm(app::Form4);
    app::TForm1& form = *app::Form1;
    const QString sample = out + QStringLiteral("/sample.db");
    const auto mainBuffer = SampleBuffer(14, false);
    // Six records keep Length at or below 40000 + 6 * 5500 = 73000; an eleventh would reach
    // 100500, past the import's limit.
    const auto additionalBuffer = SampleBuffer(6, true);
    form.CreateArchiveTable(QFile::encodeName(sample).toStdString());
    app::ArchiveImport(form.Dbf1, mainBuffer, 14, additionalBuffer, 6);
    // Closed here because the same file is opened again below through the menu action.
    form.CloseArchiveTable();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    form.setWindowState(Qt::WindowNoState);
    form.setGeometry(screen.adjusted(0, 0, 0, 0));
    form.show();
    ui::ScriptedInteraction script;
    // The answer must be set before trigger(), which runs the action's handler before returning.
    script.PickFile(sample);
    form.Controls().N4->trigger();
    form.StatusBar1->SetPanelText(0, AnsiString("Устройство отключено"_a));
    QTest::qWait(200);
    ok &= Save(form, out + QStringLiteral("/main-tab.png"));
    QTabBar* bar = form.PageControl1->tabBar();
    // Tab indexes start at 0, so this is the second tab; tabRect and mouseClick both use the tab
    // bar's own coordinates.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QTest::qWait(200);
    ok &= Save(form, out + QStringLiteral("/additional-tab.png"));
    // popup() returns at once, unlike exec(), so the menu can be grabbed while open. It expects
    // global coordinates.
    form.Controls().N13->popup(form.mapToGlobal(QPoint(60, 20)));
    QTest::qWait(200);
    ok &= Save(*form.Controls().N13, out + QStringLiteral("/menu-edit.png"));
    form.Controls().N13->hide();
    form.Controls().N1->popup(form.mapToGlobal(QPoint(10, 20)));
    QTest::qWait(200);
    ok &= Save(*form.Controls().N1, out + QStringLiteral("/menu-file.png"));
    form.Controls().N1->hide();

    app::Form4->show();
    QTest::qWait(200);
    ok &= Save(*app::Form4, out + QStringLiteral("/about.png"));
    app::Form4->hide();
    // Set before the closing calls, so a question raised there has an answer ready.
    script.AnswerMessage(ui::mrNo);
    form.CloseArchiveTable();
    application.DestroyForms();
    // Cleared after DestroyForms so that the globals don't keep pointing at destroyed forms.
    app::Form1 = nullptr;
    app::Form4 = nullptr;
  }
  app::FinalizeUnits();
  return ok ? 0 : 1;
}
