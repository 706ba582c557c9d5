// Random editing sessions on the real windows, with a model of the rows the table file must
// hold beside them. Shared by the test (a few hundred sessions) and bench/app/grid (a long run).
//
// One session: the archive read from the demo press once, copied afresh, opened with
// "Открыть", then a seeded sequence of user actions through real mouse and key events: clicks
// on cells (plain, Ctrl, Shift), typing, Tab, Enter, Esc, arrows, Page Down/Up, clicks on the
// tabs, "Сохранить", printing, the preview, the Excel export, "Удалить строки", "Закрыть "
// with Yes and with No, and opening the file again. The model follows what the user did:
// which row a text was typed into, what is left in the editor, what the row holds that is not
// posted yet, which rows were deleted. After every action the table file, read from its bytes,
// equals the model; each session's last file is read again by python3-dbfread in batches.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/MainWindow.h"
#include "app/ReceiveDialog.h"
#include "ftdi/SimBus.h"
#include "ftdi/VirtualPress.h"
#include "os/Tick.h"
#include "press/Usbbus.h"
#include "rtl/AnsiString.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/Interaction.h"
#include "ui/PageControl.h"
#include "ui_MainWindow.h"

namespace gridrandom {

// A table as text: field names, then every record's values and its deletion mark, numbers in
// their shortest form ("19.4", "5"), texts without trailing blanks, in UTF-8. Written so that
// the table file's bytes and python3-dbfread give the same text for the same file.
struct Table {
  std::vector<std::string> Fields;
  std::vector<std::vector<std::string>> Records;
  std::vector<bool> Deleted;
  int Column(const std::string& name) const {
    for (std::size_t i = 0; i < Fields.size(); ++i)
      if (Fields[i] == name) return int(i);
    return -1;
  }
  // The live records only, as dbfread lists them.
  std::vector<std::vector<std::string>> Live() const {
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < Records.size(); ++i)
      if (!Deleted[i]) out.push_back(Records[i]);
    return out;
  }
};

inline std::string NumberText(double v) {
  if (v == double(std::int64_t(v)) && v < 1e15 && v > -1e15) return std::to_string(std::int64_t(v));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Reads the table file from its bytes: header, field descriptors, records.
inline Table ReadTableBytes(const QString& path) {
  Table t;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return t;
  const QByteArray b = f.readAll();
  if (b.size() < 32) return t;
  auto u8 = [&b](qsizetype at) { return std::uint32_t(std::uint8_t(b[at])); };
  const std::uint32_t count = u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
  const std::uint32_t header = u8(8) | u8(9) << 8, length = u8(10) | u8(11) << 8;
  struct Desc {
    char type;
    std::uint32_t offset, size;
  };
  std::vector<Desc> descs;
  std::uint32_t offset = 1;
  for (qsizetype d = 32; d + 32 <= b.size() && b[d] != 0x0D; d += 32) {
    t.Fields.emplace_back(b.constData() + d, strnlen(b.constData() + d, 11));
    descs.push_back({b[d + 11], offset, u8(d + 16)});
    offset += u8(d + 16);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const qsizetype at = qsizetype(header) + qsizetype(i) * length;
    if (at + length > b.size()) break;
    std::vector<std::string> values;
    for (const Desc& d : descs) {
      std::string v(b.constData() + at + d.offset, d.size);
      while (!v.empty() && (v.back() == ' ' || v.back() == 0)) v.pop_back();
      if (d.type == 'N' || d.type == 'F') {
        std::size_t s = v.find_first_not_of(' ');
        v = s == std::string::npos ? std::string() : NumberText(std::strtod(v.c_str() + s, nullptr));
      } else {
        v = rtl::Cp1251ToUtf8(v);
      }
      values.push_back(v);
    }
    t.Records.push_back(values);
    t.Deleted.push_back(b[at] == '*');
  }
  return t;
}

// The same texts as python3-dbfread reads them, for several files in one process: the live
// records only (dbfread leaves the deleted ones out), and their number.
inline std::vector<std::optional<std::vector<std::vector<std::string>>>> ReadWithDbfread(const QStringList& paths,
                                                                                         QString* error) {
  static const char* kScript = R"(
import sys, json, dbfread
out = []
for p in sys.argv[1:]:
    t = dbfread.DBF(p, load=True, char_decode_errors='strict')
    def text(v):
        if v is None: return ''
        if isinstance(v, float) and v == int(v) and abs(v) < 1e15: return str(int(v))
        return str(v)
    out.append([[text(r[n]) for n in t.field_names] for r in t.records])
print(json.dumps(out))
)";
  std::vector<std::optional<std::vector<std::vector<std::string>>>> tables(std::size_t(paths.size()));
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(kScript)} + paths);
  if (!python.waitForFinished(120000) || python.exitCode() != 0) {
    if (error) *error = QString::fromUtf8(python.readAllStandardError());
    return tables;
  }
  const QJsonArray all = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
  for (qsizetype i = 0; i < all.size() && i < paths.size(); ++i) {
    std::vector<std::vector<std::string>> records;
    for (const auto& r : all[i].toArray()) {
      std::vector<std::string> values;
      for (const auto& v : r.toArray()) values.push_back(v.toString().toStdString());
      records.push_back(values);
    }
    tables[std::size_t(i)] = records;
  }
  return tables;
}

// The user's answers: the save question by the session's choice, file dialogs by the next
// name set (empty: cancel), modal windows closed at once (the receive dialog accepted).
class User : public ui::Interaction {
 public:
  User() { previous_ = ui::SetInteraction(this); }
  ~User() override { ui::SetInteraction(previous_); }
  int SaveAnswer = ui::mrYes;
  QString NextFile;
  QStringList Unexpected;
  int Questions = 0;

  int Message(const ui::MessageRequest& r) override {
    if (r.text == QStringLiteral("Сохранить изменения в таблицах ?")) {
      ++Questions;
      return SaveAnswer;
    }
    Unexpected << r.text;
    return r.buttons == ui::MessageButtons::YesNo ? ui::mrNo : ui::mrOk;
  }
  bool ChooseFile(const ui::FileDialogRequest&, QString& chosen) override {
    chosen = NextFile;
    NextFile.clear();
    return !chosen.isEmpty();
  }
  int ShowModal(QDialog& form) override {
    form.setResult(ui::mrNone);
    form.show();
    if (auto* receive = qobject_cast<app::TForm2*>(&form)) receive->BitBtn1->click();
    if (form.isVisible()) form.hide();
    return form.result();
  }
  bool OpenDocument(const QString&) override { return true; }

 private:
  ui::Interaction* previous_ = nullptr;
};

// Columns that take text, by grid, with what the field object keeps: a text of at most
// `size` characters, or a whole number.
struct EditableColumn {
  int column;
  const char* field;
  int size;  // 0: a number
};
inline const std::vector<EditableColumn>& EditableColumns(int tab) {
  static const std::vector<EditableColumn> main = {{0, "NB_TYPE", 0}, {7, "RO3", 10}, {8, "S", 0},  {9, "R1", 0},
                                                   {10, "V", 0},      {11, "K", 10},  {12, "T", 0}, {13, "COMMENT", 100}};
  static const std::vector<EditableColumn> additional = {{14, "COMMENT", 100}};
  return tab == 0 ? main : additional;
}

class Session {
 public:
  explicit Session(const QString& folder) : folder_(folder) {
    ftdi::SetDriver(&bus_);
    bus_.AddPress(std::make_shared<ftdi::TVirtualPress>(ftdi::MakeDemoArchive()));
    apptest::MakeWindows(application_, form1_, &form2_);
    form1_->show();
    Activate();
    // The archive as "Считать архив" writes it, kept as the start of every session.
    user_.NextFile = Path("read.db");
    form1_->Controls().N21->trigger();
    Activate();
    form1_->Controls().N6->trigger();
    pristine_ = ReadTableBytes(Path("read.db"));
  }
  ~Session() {
    apptest::CloseWindows(form1_, &form2_);
    ftdi::SetDriver(nullptr);
  }

  QString Path(const char* name) const { return folder_ + QLatin1Char('/') + QString::fromUtf8(name); }
  bool Ready() const { return !pristine_.Records.empty(); }

  // Runs one session of `steps` actions from `seed`; returns what went wrong, empty when all
  // agreed. `snapshot` receives a copy of the file at the end and the model of it.
  std::string Run(std::uint64_t seed, int steps, const QString& snapshot, Table& expected) {
    rng_.seed(seed);
    log_.clear();
    failure_.clear();
    QFile::remove(Path("work.db"));
    QFile::copy(Path("read.db"), Path("work.db"));
    model_ = pristine_;
    pending_.clear();
    typed_.reset();
    open_ = false;
    OpenFile();
    for (int step = 0; step < steps && failure_.empty(); ++step) {
      Act();
      Check();
    }
    if (failure_.empty()) {
      // The session ends with the table closed, the question answered Yes.
      Note("end: Закрыть , Yes");
      CloseTable(ui::mrYes);
      Check();
    }
    QFile::remove(snapshot);
    QFile::copy(Path("work.db"), snapshot);
    expected = model_;
    if (!user_.Unexpected.isEmpty() && failure_.empty())
      failure_ = "unexpected message: " + user_.Unexpected.join(QStringLiteral(" | ")).toStdString();
    user_.Unexpected.clear();
    if (failure_.empty()) return {};
    std::string out = "seed " + std::to_string(seed) + ": " + failure_ + "\nactions:\n";
    for (const std::string& a : log_) out += "  " + a + "\n";
    return out;
  }

 private:
  // ---- the model

  // The records each tab shows, in order: live records of its archive.
  std::vector<int> Rows(int tab) const {
    std::vector<int> out;
    const int typ = model_.Column("TYP");
    for (std::size_t i = 0; i < model_.Records.size(); ++i)
      if (!model_.Deleted[i] && model_.Records[i][std::size_t(typ)] == (tab == 0 ? "1" : "2")) out.push_back(int(i));
    return out;
  }
  int Tab() const { return form1_->PageControl1->ActivePageIndex(); }
  ui::TDBGrid& Grid() const { return Tab() == 1 ? *form1_->DBGrid2 : *form1_->DBGrid1; }
  // The record the grid stands on, by the model's rows; -1 when none.
  int CurrentRecord() {
    if (!open_ || Tab() < 0) return -1;
    const int row = Grid().CurrentRow();
    const std::vector<int> rows = Rows(Tab());
    return row >= 0 && row < int(rows.size()) ? rows[std::size_t(row)] : -1;
  }
  // The editor's typed text into the row's pending changes.
  void CommitTyped() {
    if (!typed_) return;
    pending_[typed_->field] = typed_->text.toStdString();
    typed_.reset();
  }
  // A post: the pending changes into the record they were made in.
  void Post() {
    CommitTyped();
    if (editRecord_ >= 0)
      for (const auto& [field, text] : pending_) model_.Records[std::size_t(editRecord_)][std::size_t(model_.Column(field))] = text;
    pending_.clear();
    editRecord_ = -1;
  }
  void Drop() {
    typed_.reset();
    pending_.clear();
    editRecord_ = -1;
  }
  bool EditorOpen() const {
    for (QLineEdit* e : Grid().findChildren<QLineEdit*>())
      if (e->isVisible()) return true;
    return false;
  }
  QLineEdit* Editor() const {
    for (QLineEdit* e : Grid().findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  }

  // ---- the user's actions

  void Note(const std::string& s) { log_.push_back(s); }
  void Fail(const std::string& s) {
    if (failure_.empty()) failure_ = "after \"" + (log_.empty() ? std::string() : log_.back()) + "\": " + s;
  }
  int Pick(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }
  static void Activate() {
    QApplication::processEvents();
    app::Form1->activateWindow();
    QApplication::setActiveWindow(app::Form1);
    QApplication::processEvents();
  }
  // Keys reach the grid only while it (or its editor) has the focus, as on a desktop; the
  // sessions do not type into other controls.
  bool GridHasFocus() const {
    QWidget* w = QApplication::focusWidget();
    return w && (w == &Grid() || Grid().isAncestorOf(w));
  }
  bool Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (!GridHasFocus()) return false;
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    QApplication::processEvents();
    return true;
  }
  static void TypeText(const QString& text) {
    for (const QChar ch : text) {
      QWidget* w = QApplication::focusWidget();
      if (!w) return;
      if (ch.unicode() < 0x80) QTest::keyClicks(w, QString(ch));
      else QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
    }
    QApplication::processEvents();
  }
  void ClickTool(QAction* action) {
    auto* bar = form1_->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton);
    QApplication::processEvents();
  }
  QString RandomText(int size) {
    static const QString letters = QStringLiteral("abcxyzABCабвгдежзийклмнопрстуфхцчшщыэюяЖЩЁ");
    QString s;
    if (size == 0) {
      const int n = 1 + Pick(3);
      s += QChar('1' + Pick(9));
      for (int i = 1; i < n; ++i) s += QChar('0' + Pick(10));
      return s;
    }
    const int n = 1 + Pick(size > 10 ? 14 : 8);
    for (int i = 0; i < n; ++i) s += letters[Pick(int(letters.size()))];
    return s;
  }

  void OpenFile() {
    Note(std::string("Открыть work.db") + (open_ ? (user_.SaveAnswer == ui::mrYes ? ", Yes" : ", No") : ""));
    user_.NextFile = Path("work.db");
    const int before = user_.Questions;
    form1_->Controls().N4->trigger();
    QApplication::processEvents();
    Activate();
    AfterClose(before);
    open_ = true;
  }
  // What a close did to the pending changes: posted after Yes, dropped after No or when
  // nothing was asked (and then nothing may have been pending).
  void AfterClose(int questionsBefore) {
    const bool asked = user_.Questions > questionsBefore;
    if (!asked && (typed_ || !pending_.empty()) && open_) {
      bool differs = typed_ && editRecord_ >= 0 &&
                     model_.Records[std::size_t(editRecord_)][std::size_t(model_.Column(typed_->field))] !=
                         typed_->text.toStdString();
      for (const auto& [field, text] : pending_)
        differs = differs || model_.Records[std::size_t(editRecord_)][std::size_t(model_.Column(field))] != text;
      if (differs) Fail("the table was closed without the save question while a typed change was pending");
    }
    if (asked && user_.SaveAnswer == ui::mrYes) Post();
    else Drop();
  }
  void CloseTable(int answer) {
    user_.SaveAnswer = answer;
    const int before = user_.Questions;
    form1_->Controls().N6->trigger();
    QApplication::processEvents();
    AfterClose(before);
    open_ = false;
  }

  void Act() {
    if (!open_) {
      user_.SaveAnswer = ui::mrYes;
      OpenFile();
      return;
    }
    if (Tab() < 0) {
      Note("no tab");
      return;
    }
    const int what = Pick(100);
    if (what < 30) ClickAndType();
    else if (what < 36) TypeMore();
    else if (what < 44) PressTab();
    else if (what < 49) PressEnter();
    else if (what < 54) PressEscape();
    else if (what < 62) PressMove();
    else if (what < 68) ClickCell();
    else if (what < 74) SwitchTab();
    else if (what < 78) Command("Сохранить", [this] { form1_->Controls().N5->trigger(); });
    else if (what < 80) Command("Печать", [this] { ClickTool(form1_->Controls().ToolButton6); });
    else if (what < 82) Command("Предварительный просмотр", [this] { ClickTool(form1_->Controls().ToolButton5); });
    else if (what < 84) Command("Экспорт в Excel", [this] {
        user_.NextFile = Pick(4) == 0 ? Path("export.xls") : QString();
        form1_->Controls().Excel1->trigger();
      });
    else if (what < 90) DeleteRows();
    else if (what < 95) {
      const int answer = Pick(2) ? ui::mrYes : ui::mrNo;
      Note(std::string("Закрыть , ") + (answer == ui::mrYes ? "Yes" : "No"));
      CloseTable(answer);
    } else {
      user_.SaveAnswer = Pick(2) ? ui::mrYes : ui::mrNo;
      OpenFile();
    }
  }

  // A click on another cell of the grid, then text typed into it.
  void ClickAndType() {
    ui::TDBGrid& grid = Grid();
    const std::vector<int> rows = Rows(Tab());
    if (rows.empty()) return;
    const auto& columns = EditableColumns(Tab());
    const bool readOnly = Pick(8) == 0;
    const int row = Pick(int(rows.size()));
    const EditableColumn* target = readOnly ? nullptr : &columns[std::size_t(Pick(int(columns.size())))];
    const int column = target ? target->column : 1;  // "№" takes no text
    if (EditorOpen() && grid.currentIndex().row() == row && grid.currentIndex().column() == column) return;
    const QString text = RandomText(target ? target->size : 4);
    Note("click row " + std::to_string(row) + " column " + std::to_string(column) + ", type \"" + text.toStdString() + "\"");
    const int before = CurrentRecord();
    Click(row, column, Qt::NoModifier);
    if (CurrentRecord() != before) Post();
    else CommitTyped();
    TypeText(text);
    if (!target) {
      if (EditorOpen()) Fail("a read-only cell took an editor");
      return;
    }
    QLineEdit* editor = Editor();
    if (!editor) return Fail("no editor opened");
    const QString want = target->size ? text.left(target->size) : text;
    if (editor->text() != want) return Fail("the editor shows \"" + editor->text().toStdString() + "\"");
    if (form1_->Dbf1.State() != db::dsEdit) return Fail("the row is not in the edit state after typing");
    if (grid.model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString() != QStringLiteral("I"))
      return Fail("no edit mark on the row");
    editRecord_ = CurrentRecord();
    if (editRecord_ != rows[std::size_t(row)]) return Fail("the typed row is not the clicked one");
    typed_ = Typed{target->field, target->size, editor->text()};
  }
  void TypeMore() {
    if (!typed_ || !EditorOpen() || !GridHasFocus()) return;
    QString text = RandomText(typed_->size);
    if (typed_->size == 0 && typed_->text.size() + text.size() > 4) text = text.left(1);
    Note("type more \"" + text.toStdString() + "\"");
    // The letters go in where the editor's caret stands (an arrow may have moved it).
    QString want = Editor()->text();
    want.insert(Editor()->cursorPosition(), text);
    TypeText(text);
    if (typed_->size) want = want.left(typed_->size);
    if (Editor()->text() != want) return Fail("the editor shows \"" + Editor()->text().toStdString() + "\"");
    typed_->text = want;
  }
  void Click(int row, int column, Qt::KeyboardModifiers mods) {
    ui::TDBGrid& grid = Grid();
    grid.scrollTo(grid.model()->index(row, column));
    const QRect r = grid.visualRect(grid.model()->index(row, column));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, r.center());
    QApplication::processEvents();
  }
  void ClickCell() {
    const std::vector<int> rows = Rows(Tab());
    if (rows.empty()) return;
    const int row = Pick(int(rows.size()));
    const int column = Pick(Grid().ColumnCount());
    if (Grid().isColumnHidden(column)) return;
    if (EditorOpen() && Grid().currentIndex().row() == row && Grid().currentIndex().column() == column) return;
    const int m = Pick(6);
    const Qt::KeyboardModifiers mods = m == 0 ? Qt::ControlModifier : m == 1 ? Qt::ShiftModifier : Qt::NoModifier;
    Note("click row " + std::to_string(row) + " column " + std::to_string(column) +
         (m == 0 ? " with Ctrl" : m == 1 ? " with Shift" : ""));
    const int before = CurrentRecord();
    Click(row, column, mods);
    if (CurrentRecord() != before) Post();
    else CommitTyped();
  }
  void PressTab() {
    const bool back = Pick(4) == 0;
    if (!GridHasFocus()) return;
    Note(back ? "Shift+Tab" : "Tab");
    const int before = CurrentRecord();
    Key(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    CommitTyped();
    if (CurrentRecord() != before) Post();
  }
  void PressEnter() {
    if (!GridHasFocus()) return;
    Note("Enter");
    Key(Qt::Key_Return);
    CommitTyped();
  }
  void PressEscape() {
    if (!GridHasFocus()) return;
    Note("Esc");
    const bool editor = EditorOpen();
    Key(Qt::Key_Escape);
    if (editor) typed_.reset();
    else Drop();
  }
  void PressMove() {
    static const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_PageDown, Qt::Key_PageUp};
    static const char* names[] = {"Up", "Down", "Left", "Right", "Page Down", "Page Up"};
    const int k = Pick(6);
    // Down from the last row would append a new row; the sessions leave that alone.
    if (keys[k] == Qt::Key_Down && Grid().CurrentRow() >= Grid().RowCount() - 1) return;
    if (!GridHasFocus()) return;
    Note(names[k]);
    const int before = CurrentRecord();
    Key(keys[k]);
    if (CurrentRecord() != before) Post();
  }
  void SwitchTab() {
    const int to = 1 - Tab();
    if (!form1_->PageControl1->TabVisible(to)) return;
    Note(std::string("tab ") + (to == 0 ? "Основной" : "Дополнительный"));
    QTabBar* bar = form1_->PageControl1->tabBar();
    int index = -1;
    for (int i = 0; i < bar->count(); ++i)
      if (form1_->PageControl1->widget(i) == form1_->PageControl1->Page(to)) index = i;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QApplication::processEvents();
    Post();
  }
  template <class F>
  void Command(const char* name, F run) {
    Note(name);
    run();
    QApplication::processEvents();
    Activate();
    Post();
  }
  void DeleteRows() {
    Note("Удалить строки");
    const std::vector<db::TBookmark> selected = Grid().SelectedRows();
    const int tab = Tab();
    ClickTool(form1_->Controls().ToolButton8);
    Post();
    for (const db::TBookmark& b : selected) {
      std::int32_t recNo = 0;
      std::memcpy(&recNo, b.data(), 4);
      if (recNo < 1 || recNo > int(model_.Records.size())) return Fail("a selected row with bookmark " + std::to_string(recNo));
      model_.Deleted[std::size_t(recNo - 1)] = true;
    }
    if (tab == 1) {
      // The pack takes every record marked deleted out of the file.
      Table packed = model_;
      packed.Records.clear();
      packed.Deleted.clear();
      for (std::size_t i = 0; i < model_.Records.size(); ++i)
        if (!model_.Deleted[i]) {
          packed.Records.push_back(model_.Records[i]);
          packed.Deleted.push_back(false);
        }
      model_ = packed;
    }
  }

  // ---- the checks after every action

  void Check() {
    if (!failure_.empty()) return;
    const Table file = ReadTableBytes(Path("work.db"));
    if (file.Records.size() != model_.Records.size())
      return Fail("the file holds " + std::to_string(file.Records.size()) + " records, the model " +
                  std::to_string(model_.Records.size()));
    for (std::size_t r = 0; r < file.Records.size(); ++r) {
      if (file.Deleted[r] != model_.Deleted[r]) return Fail("record " + std::to_string(r + 1) + ": deletion mark");
      for (std::size_t f = 0; f < file.Fields.size(); ++f)
        if (file.Records[r][f] != model_.Records[r][f])
          return Fail("record " + std::to_string(r + 1) + " " + file.Fields[f] + ": file \"" + file.Records[r][f] +
                      "\", expected \"" + model_.Records[r][f] + "\"");
    }
    if (open_ && Tab() >= 0 && form1_->Dbf1.State() == db::dsBrowse) {
      // The grid shows the model's rows of its tab.
      const std::vector<int> rows = Rows(Tab());
      if (Grid().RowCount() != int(rows.size()))
        return Fail("the grid shows " + std::to_string(Grid().RowCount()) + " rows, the model " + std::to_string(rows.size()));
      const int n = model_.Column("N"), series = model_.Column("NB_TYPE");
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (int(r) == Grid().CurrentRow()) continue;  // its texts may be pending
        const auto& rec = model_.Records[std::size_t(rows[r])];
        if (Grid().CellText(int(r), 1).toStdString() != rec[std::size_t(n)] ||
            Grid().CellText(int(r), 0).toStdString() != rec[std::size_t(series)])
          return Fail("grid row " + std::to_string(r) + " shows another record");
      }
    }
  }

  struct Typed {
    std::string field;
    int size;
    QString text;
  };

  QString folder_;
  os::TDrivenClock clock_{1000, 1};
  os::TScopedTickClock clockGuard_{&clock_};
  ftdi::TSimBus bus_;
  ui::TApplication application_;
  User user_;
  std::unique_ptr<app::TForm1> form1_;
  std::unique_ptr<app::TForm2> form2_;
  Table pristine_;
  Table model_;
  std::map<std::string, std::string> pending_;
  std::optional<Typed> typed_;
  int editRecord_ = -1;
  bool open_ = false;
  std::mt19937_64 rng_;
  std::vector<std::string> log_;
  std::string failure_;
};

}  // namespace gridrandom
