// Shared by the archive read tests: the main window and the receive dialog on a simulated bus
// with a driven clock, dialogs answered by a script, and a driver wrapper that can pull the
// press's plug (or do anything else) when a given request goes out.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/ReceiveDialog.h"
#include "app/MainWindow.h"
#include "PressTestSupport.h"
#include "tests/app/WindowTestSupport.h"
#include "ftdi/SimBus.h"
#include "os/Tick.h"
#include "press/Usbbus.h"
#include "rtl/AnsiString.h"
#include "tests/CommandOutput.h"
#include "ui/Application.h"
#include "ui/PageControl.h"
#include "ui/ScriptedInteraction.h"
#include "ui/StatusBar.h"
#include "ui_MainWindow.h"

namespace transfertest {

using presstest::ResetPressLink;

// What a request frame asks for.
enum class TRequest { Identify, Counts, MainCell, AdditionalCell, Other };
inline TRequest Classify(const std::uint8_t* data, std::uint32_t n) {
  if (n >= 1 && data[0] == 0x11) return TRequest::Identify;
  if (n >= 1 && data[0] == 0x30) return TRequest::Counts;
  if (n >= 4 && data[0] == 0x31) return data[3] == 0 ? TRequest::MainCell : TRequest::AdditionalCell;
  return TRequest::Other;
}
inline std::uint32_t CellOf(const std::uint8_t* data) { return std::uint32_t(data[1]) << 8 | data[2]; }

// Forwards every call to another backend; OnWrite sees each request before it goes out and
// may pull the plug, after which every call on an open device fails as for a vanished one.
class TPlugDriver : public ftdi::TFtDriver {
 public:
  explicit TPlugDriver(ftdi::TFtDriver& inner) : Inner(inner) {}
  std::function<void(TRequest, std::uint32_t cell)> OnWrite;
  bool Unplugged = false;

  using FT_STATUS = ftdi::FT_STATUS;
  using FT_HANDLE = ftdi::FT_HANDLE;
  FT_STATUS CreateDeviceInfoList(std::uint32_t* count) override { return Inner.CreateDeviceInfoList(count); }
  FT_STATUS GetDeviceInfoList(ftdi::TFtDeviceInfo* list, std::uint32_t* count) override {
    return Inner.GetDeviceInfoList(list, count);
  }
  FT_STATUS Open(int index, FT_HANDLE* handle) override { return Inner.Open(index, handle); }
  FT_STATUS ResetDevice(FT_HANDLE h) override { return Gone() ? Io() : Inner.ResetDevice(h); }
  FT_STATUS SetBaudRate(FT_HANDLE h, std::uint32_t baud) override { return Gone() ? Io() : Inner.SetBaudRate(h, baud); }
  FT_STATUS SetDataCharacteristics(FT_HANDLE h, std::uint8_t b, std::uint8_t s, std::uint8_t p) override {
    return Gone() ? Io() : Inner.SetDataCharacteristics(h, b, s, p);
  }
  FT_STATUS SetTimeouts(FT_HANDLE h, std::uint32_t r, std::uint32_t w) override {
    return Gone() ? Io() : Inner.SetTimeouts(h, r, w);
  }
  FT_STATUS SetFlowControl(FT_HANDLE h, std::uint16_t f, std::uint8_t on, std::uint8_t off) override {
    return Gone() ? Io() : Inner.SetFlowControl(h, f, on, off);
  }
  FT_STATUS Purge(FT_HANDLE h, std::uint32_t mask) override { return Gone() ? Io() : Inner.Purge(h, mask); }
  FT_STATUS Write(FT_HANDLE h, const void* data, std::uint32_t n, std::uint32_t* written) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const TRequest kind = Classify(bytes, n);
    if (!Unplugged && OnWrite) OnWrite(kind, kind == TRequest::MainCell || kind == TRequest::AdditionalCell ? CellOf(bytes) : 0);
    if (Gone()) {
      if (written) *written = 0;
      return Io();
    }
    return Inner.Write(h, data, n, written);
  }
  FT_STATUS GetStatus(FT_HANDLE h, std::uint32_t* rx, std::uint32_t* tx, std::uint32_t* ev) override {
    return Gone() ? Io() : Inner.GetStatus(h, rx, tx, ev);
  }
  FT_STATUS Read(FT_HANDLE h, void* data, std::uint32_t n, std::uint32_t* got) override {
    if (Gone()) {
      if (got) *got = 0;
      return Io();
    }
    return Inner.Read(h, data, n, got);
  }
  FT_STATUS Close(FT_HANDLE h) override { return Inner.Close(h); }
  FT_STATUS WaitForBytes(FT_HANDLE h, std::uint32_t count, std::uint32_t untilTick) override {
    return Gone() ? Io() : Inner.WaitForBytes(h, count, untilTick);
  }

 private:
  bool Gone() const { return Unplugged; }
  static FT_STATUS Io() { return ftdi::kStatusIoError; }
  ftdi::TFtDriver& Inner;
};

// A record whose bytes tell archives and slots apart and still decode sensibly: material,
// shape and test kind within their tables, a date in range.
inline ftdi::TPressRecord MakeRecord(int archive, int slot) {
  ftdi::TPressRecord r{};
  r[0] = std::uint8_t(archive * 10 + slot % 10);  // series
  r[1] = std::uint8_t(slot);                      // number
  r[2] = std::uint8_t(slot % 14);                 // material
  r[3] = std::uint8_t(slot % 2);                  // shape
  r[4] = std::uint8_t(slot % 6);                  // test kind
  auto put32 = [&r](int at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) r[std::size_t(at + k)] = std::uint8_t(v >> (8 * k));
  };
  put32(5, 100000);
  put32(9, 100000);
  put32(13, 100000);
  put32(17, 10000u + std::uint32_t(slot) * 37);  // force
  put32(21, 25000u + std::uint32_t(slot));       // strength
  r[25] = 100;                                    // coefficient 1.00
  r[27] = 1;                                      // rate unit
  put32(28, 750000);
  put32(32, 99999);
  r[36] = 7;
  r[37] = 5;
  r[38] = 9;
  r[39] = std::uint8_t(1 + slot % 28);
  r[40] = std::uint8_t(1 + slot % 12);
  r[41] = 15;
  r[42] = 5;
  put32(43, 1500u + std::uint32_t(archive));
  return r;
}

inline ftdi::TPressArchive MakeArchiveOf(std::size_t mainCount, std::size_t additionalCount) {
  ftdi::TPressArchive a;
  for (std::size_t i = 1; i <= mainCount; ++i) a.Main.push_back(MakeRecord(1, int(i)));
  for (std::size_t i = 1; i <= additionalCount; ++i) a.Additional.push_back(MakeRecord(2, int(i)));
  return a;
}

// The record count as the engine takes it: complete records between the header and the end
// of the file (the header's own count is brought up to date only when the header is written).
inline std::uint32_t DerivedCount(const QByteArray& b) {
  if (b.size() < 12) return 0;
  auto u8 = [&b](qsizetype at) { return std::uint32_t(std::uint8_t(b[at])); };
  const std::uint32_t header = u8(8) | u8(9) << 8, length = u8(10) | u8(11) << 8;
  if (length == 0 || b.size() < qsizetype(header)) return 0;
  return std::uint32_t((b.size() - header) / length);
}

// The values of one field of every record of a table file, read from the file's bytes (the
// program may hold the table open exclusively), blanks at the right trimmed, Windows-1251.
// Records marked deleted are skipped.
inline std::vector<std::string> RawField(const QString& path, const char* name) {
  QFile f(path);
  std::vector<std::string> out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QByteArray b = f.readAll();
  if (b.size() < 32) return out;
  auto u8 = [&b](qsizetype at) { return std::uint32_t(std::uint8_t(b[at])); };
  const std::uint32_t header = u8(8) | u8(9) << 8, length = u8(10) | u8(11) << 8;
  const std::uint32_t count = DerivedCount(b);
  std::uint32_t offset = 1, size = 0;
  bool found = false;
  for (qsizetype d = 32; d + 32 <= b.size() && b[d] != 0x0D; d += 32) {
    const std::string fieldName(b.constData() + d, strnlen(b.constData() + d, 11));
    if (fieldName == name) {
      size = u8(d + 16);
      found = true;
      break;
    }
    offset += u8(d + 16);
  }
  if (!found) return out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const qsizetype at = qsizetype(header) + qsizetype(i) * length;
    if (at + length > b.size()) break;
    if (b[at] == '*') continue;
    std::string v(b.constData() + at + offset, size);
    while (!v.empty() && (v.back() == ' ' || v.back() == 0)) v.pop_back();
    out.push_back(v);
  }
  return out;
}

// The table as python3-dbfread reads it: one line per row that is not marked deleted, the
// mark TYP and the series and number of the test ("1 13 3"); "error: ..." when the reader
// refuses the file. Empty when python3-dbfread is missing.
using testcmd::HaveDbfread;
inline std::vector<std::string> DbfreadRows(const QString& path) {
  const std::string command =
      "/usr/bin/python3 -c '"
      "import sys, dbfread\n"
      "try:\n"
      "    for r in dbfread.DBF(sys.argv[1], encoding=\"cp1251\", char_decode_errors=\"strict\"):\n"
      "        print(r[\"TYP\"], int(r[\"NB_TYPE\"]), int(r[\"N\"]))\n"
      "except Exception as e:\n"
      "    print(\"error:\", e)\n"
      "' '" + path.toStdString() + "' 2>&1";
  std::vector<std::string> rows;
  const std::string output = testcmd::Output(command);
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    rows.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return rows;
}
// The rows that a download of `mainCount` and `additionalCount` records of MakeRecord
// must leave in the table, as DbfreadRows gives them.
inline std::vector<std::string> ExpectedRows(std::size_t mainCount, std::size_t additionalCount) {
  std::vector<std::string> rows;
  for (int archive : {1, 2})
    for (std::size_t i = 1; i <= (archive == 1 ? mainCount : additionalCount); ++i) {
      const ftdi::TPressRecord r = MakeRecord(archive, int(i));
      rows.push_back(std::to_string(archive) + " " + std::to_string(r[0]) + " " + std::to_string(r[1]));
    }
  return rows;
}

// The record area of a table file (header and end mark left out): what a comparison of two
// files of the same layout looks at.
inline QByteArray RecordBytes(const QByteArray& b) {
  if (b.size() < 12) return {};
  auto u8 = [&b](qsizetype at) { return std::uint32_t(std::uint8_t(b[at])); };
  const std::uint32_t header = u8(8) | u8(9) << 8, length = u8(10) | u8(11) << 8;
  return b.mid(header, qsizetype(DerivedCount(b)) * length);
}

// The main window, the receive dialog and the press link as at program start, on a
// simulated bus behind TPlugDriver, with a driven tick clock and scripted dialogs.
class ArchiveReadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    ftdi::SetDriver(&Driver);
    ResetPressLink();
    app::DataReceived = 0;
    apptest::StartWindows(Application, Form1, &Form2);
  }
  void TearDown() override {
    apptest::CloseWindows(Form1, &Form2);
    ftdi::SetDriver(nullptr);
    ResetPressLink();
    app::DataReceived = 0;
  }

  std::shared_ptr<ftdi::TVirtualPress> AddPress(std::size_t mainCount, std::size_t additionalCount) {
    auto press = std::make_shared<ftdi::TVirtualPress>(MakeArchiveOf(mainCount, additionalCount));
    Bus.AddPress(press);
    return press;
  }

  QString Path(const char* name) const { return Dir.filePath(QString::fromUtf8(name)); }
  Ui::TForm1& C() { return Form1->Controls(); }

  // "Считать архив" from the menu "Файл": `file` is chosen in the save dialog (empty: the
  // dialog is cancelled) and `inDialog` acts in the receive dialog while it is open.
  void ReadArchive(const QString& file, std::function<void(app::TForm2&)> inDialog = {}) {
    if (file.isEmpty()) {
      Script.CancelFile();
    } else {
      Script.PickFile(file);
      Script.OnModal([inDialog](QDialog& d) {
        if (inDialog) inDialog(static_cast<app::TForm2&>(d));
      });
    }
    C().N21->trigger();
  }
  static void Accept(app::TForm2& d) { d.BitBtn1->click(); }
  static void Cancel(app::TForm2& d) { d.BitBtn2->click(); }

  bool CommandsEnabled(bool enabled) {
    const bool all[] = {C().N5->isEnabled(),     C().N6->isEnabled(), C().N8->isEnabled(),
                        C().N9->isEnabled(),     C().Excel1->isEnabled(),
                        C().N13->menuAction()->isEnabled(), C().ToolButton8->isEnabled()};
    for (bool b : all)
      if (b != enabled) return false;
    return true;
  }
  std::vector<QString> MessageTexts() const {
    std::vector<QString> out;
    for (const auto& a : Script.Messages()) out.push_back(a.message.text);
    return out;
  }
  int FileDialogsAsked() const {
    int n = 0;
    for (const auto& a : Script.Log()) n += a.kind == ui::ScriptedInteraction::Asked::File;
    return n;
  }
  int ModalsAsked() const {
    int n = 0;
    for (const auto& a : Script.Log()) n += a.kind == ui::ScriptedInteraction::Asked::Modal;
    return n;
  }
  QString Panel0() const { return QString::fromStdString(rtl::Cp1251ToUtf8(Form1->StatusBar1->PanelText(0))); }

  static QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir Dir;
  os::TDrivenClock Clock{1000, 1};
  os::TScopedTickClock ClockGuard{&Clock};
  ftdi::TSimBus Bus;
  TPlugDriver Driver{Bus};
  ui::TApplication Application;
  ui::ScriptedInteraction Script;
  std::unique_ptr<app::TForm1> Form1;
  std::unique_ptr<app::TForm2> Form2;
};

}  // namespace transfertest
