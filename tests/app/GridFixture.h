// The technician's road through the two grids, for the editing tests: the main window and the
// receive dialog on a simulated bus with the demo press, the archive read with "Считать
// архив", then real mouse and key events (Qt Test) on the grids, the tabs and the tool bar,
// and the table file read back by an independent reader (python3-dbfread).
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <memory>
#include <vector>

#include "PressTestSupport.h"
#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "app/ReceiveDialog.h"
#include "ftdi/SimBus.h"
#include "ftdi/VirtualPress.h"
#include "os/Tick.h"
#include "press/Usbbus.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/PageControl.h"
#include "ui/ScriptedInteraction.h"
#include "tests/CommandOutput.h"
#include "ui_MainWindow.h"

namespace gridtest {

// A table file as python3-dbfread reads it: the field names, every live record's values as
// texts (an empty field as ""), and how many records carry the deletion mark.
struct DbfTable {
  QStringList Fields;
  std::vector<QStringList> Records;
  int Deleted = 0;
  bool Ok = false;
  QString Error;
  int Column(const QString& name) const { return int(Fields.indexOf(name)); }
};

// Reads several table files in one python3 process (it is the slow part of a check).
inline std::vector<DbfTable> ReadWithDbfread(const QStringList& paths) {
  static const char* kScript = R"(
import sys, json, dbfread
out = []
for p in sys.argv[1:]:
    t = dbfread.DBF(p, load=True, char_decode_errors='strict')
    names = t.field_names
    def text(v):
        if v is None: return ''
        if isinstance(v, float) and v == int(v): return str(int(v))
        return str(v)
    out.append({'fields': names, 'records': [[text(r[n]) for n in names] for r in t.records],
                'deleted': len(t.deleted)})
print(json.dumps(out))
)";
  QProcess python;
  QStringList args{QStringLiteral("-c"), QString::fromUtf8(kScript)};
  args += paths;
  python.start(QStringLiteral("/usr/bin/python3"), args);
  std::vector<DbfTable> tables(std::size_t(paths.size()));
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    const QString error = QString::fromUtf8(python.readAllStandardError());
    for (DbfTable& t : tables) t.Error = error.isEmpty() ? QStringLiteral("python3 did not run") : error;
    return tables;
  }
  const QJsonArray all = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
  for (qsizetype i = 0; i < all.size() && i < paths.size(); ++i) {
    const QJsonObject o = all[i].toObject();
    DbfTable& t = tables[std::size_t(i)];
    for (const auto& f : o[QStringLiteral("fields")].toArray()) t.Fields << f.toString();
    for (const auto& r : o[QStringLiteral("records")].toArray()) {
      QStringList values;
      for (const auto& v : r.toArray()) values << v.toString();
      t.Records.push_back(values);
    }
    t.Deleted = o[QStringLiteral("deleted")].toInt();
    t.Ok = true;
  }
  return tables;
}

inline DbfTable ReadWithDbfread(const QString& path) { return ReadWithDbfread(QStringList{path}).front(); }

using testcmd::HaveDbfread;

// The main window and the receive dialog as at program start, the demo press on a simulated
// bus with a driven clock, dialogs answered by a script.
class GridFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread missing";
    ftdi::SetDriver(&Bus);
    presstest::ResetPressLink();
    Bus.AddPress(std::make_shared<ftdi::TVirtualPress>(PressArchive()));
    app::DataReceived = 0;
    apptest::StartWindows(Application, Form1, &Form2);
  }
  void TearDown() override {
    apptest::CloseWindows(Form1, &Form2);
    ftdi::SetDriver(nullptr);
    presstest::ResetPressLink();
    app::DataReceived = 0;
  }

  // The archives of the press on the bus: the demo press's unless a test says otherwise.
  virtual ftdi::TPressArchive PressArchive() const { return ftdi::MakeDemoArchive(); }

  Ui::TForm1& C() { return Form1->Controls(); }
  QString Path(const char* name) const { return Dir.filePath(QString::fromUtf8(name)); }

  // "Считать архив" into `file`, "Принять данные" pressed in the receive dialog.
  void ReadArchive(const QString& file) {
    Script.PickFile(file);
    Script.OnModal([](QDialog& d) { static_cast<app::TForm2&>(d).BitBtn1->click(); });
    C().N21->trigger();
    // The receive dialog has gone: the main window is the active one again.
    QApplication::processEvents();
    Form1->activateWindow();
    QApplication::setActiveWindow(Form1.get());
    QApplication::processEvents();
  }

  ui::TDBGrid& Grid(int tab) { return tab == 0 ? *Form1->DBGrid1 : *Form1->DBGrid2; }
  void ClickTab(int tab) {
    QTabBar* bar = Form1->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    QApplication::processEvents();
  }
  // A click on the cell, as the mouse gives it: on the grid's viewport at the cell's place.
  void ClickCell(ui::TDBGrid& grid, int row, int column, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    grid.scrollTo(grid.model()->index(row, column));
    const QRect r = grid.visualRect(grid.model()->index(row, column));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, r.center());
  }
  // Keys go where the keyboard sends them: to the widget that has the focus.
  static QWidget* Focus() { return QApplication::focusWidget(); }
  static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = Focus();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, mods);
  }
  // Each character as one key stroke; a letter beyond Latin-1 carries its upper-case code
  // point as the key, as the desktop's keyboard layer delivers it.
  static void Type(const QString& text) {
    for (const QChar ch : text) {
      QWidget* target = Focus();
      ASSERT_NE(target, nullptr);
      if (ch.unicode() < 0x80)
        QTest::keyClicks(target, QString(ch));
      else
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
    }
  }
  // A tool bar button, clicked.
  void ClickTool(QAction* action) {
    auto* bar = Form1->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    ASSERT_NE(bar, nullptr);
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  }
  // The grid row of the `row`-th live record of an archive in file order.
  static int RecordOf(const DbfTable& t, const char* typ, int row) {
    const int typColumn = t.Column(QStringLiteral("TYP"));
    for (int i = 0, seen = 0; i < int(t.Records.size()); ++i)
      if (t.Records[std::size_t(i)][typColumn] == QLatin1String(typ) && seen++ == row) return i;
    return -1;
  }
  // A copy of the table file as it is now (the program holds it open).
  QString Snapshot(const char* name) {
    const QString copy = Path(name);
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(Path("arch.db"), copy));
    return copy;
  }

  QTemporaryDir Dir;
  os::TDrivenClock Clock{1000, 1};
  os::TScopedTickClock ClockGuard{&Clock};
  ftdi::TSimBus Bus;
  ui::TApplication Application;
  ui::ScriptedInteraction Script;
  std::unique_ptr<app::TForm1> Form1;
  std::unique_ptr<app::TForm2> Form2;
};

// Compares two readings of a table: equal except the cells listed, which must hold the
// texts given. Returns a description of every difference, empty when none.
struct Cell {
  int Record;
  QString Field;
  QString Text;
};
inline QString Differences(const DbfTable& before, const DbfTable& after, const std::vector<Cell>& changed) {
  if (!before.Ok) return QStringLiteral("before: ") + before.Error;
  if (!after.Ok) return QStringLiteral("after: ") + after.Error;
  QString out;
  if (before.Fields != after.Fields) out += QStringLiteral("fields differ\n");
  if (after.Deleted != before.Deleted)
    out += QStringLiteral("deleted records %1 -> %2\n").arg(before.Deleted).arg(after.Deleted);
  if (before.Records.size() != after.Records.size())
    return out + QStringLiteral("records %1 -> %2\n").arg(before.Records.size()).arg(after.Records.size());
  for (std::size_t r = 0; r < before.Records.size(); ++r)
    for (int f = 0; f < before.Fields.size(); ++f) {
      QString want = before.Records[r][f];
      for (const Cell& c : changed)
        if (c.Record == int(r) && c.Field == before.Fields[f]) want = c.Text;
      if (after.Records[r][f] != want)
        out += QStringLiteral("record %1 %2: \"%3\", expected \"%4\"\n")
                   .arg(r + 1)
                   .arg(before.Fields[f], after.Records[r][f], want);
    }
  return out;
}

}  // namespace gridtest
