// Fixtures shared by the report tests: an archive table in memory (the fields the templates
// read, with a TYP filter as the main window's), a host that scripts the progress window and
// records printing, and a runner for the outside tools.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "report/Components.h"
#include "report/ReportDataSet.h"
#include "report/ReportHost.h"

namespace report::test {

inline MemoryDataSet ArchiveTable() {
  return MemoryDataSet({{"N", true},   {"DATE", false}, {"NB_TYPE", true}, {"T", true},   {"V", true},
                        {"K", false},  {"S", true},     {"TYP", false},    {"RO1", false}, {"RO2", false},
                        {"RO3", false}, {"RO4", false}, {"W1", true},      {"R1", true},  {"COMMENT", false}});
}

// Appends one archive row; `typ` "1" main, "2" additional.
inline void AddArchiveRow(MemoryDataSet& t, int n, const char* typ, const AnsiString& comment = {}) {
  t.AddRow({});
  t.Set("N", FieldValue::Number(n));
  t.Set("DATE", FieldValue::Text("01.02.2024 10:" + std::to_string(10 + n % 50)));
  t.Set("NB_TYPE", FieldValue::Number(3));
  t.Set("T", FieldValue::Number(150.5));
  t.Set("V", FieldValue::Number(0.95));
  t.Set("K", FieldValue::Text(AnsiString("0,6 МПа/с"_a)));
  t.Set("S", FieldValue::Number(250.7));
  t.Set("TYP", FieldValue::Text(typ));
  t.Set("RO1", FieldValue::Text(AnsiString("Бетон"_a)));
  t.Set("RO2", FieldValue::Text(AnsiString("Куб"_a)));
  t.Set("RO3", FieldValue::Text(AnsiString("Сжатие"_a)));
  t.Set("RO4", FieldValue::Text("100x100x100"));
  if (std::string(typ) == "2") t.Set("W1", FieldValue::Number(12.5));
  t.Set("R1", FieldValue::Number(12.3456));
  if (!comment.empty()) t.Set("COMMENT", FieldValue::Text(comment));
}

// The main window's record filter: CurrentArchiveTab 1 or 2 lets through that archive.
inline void FilterArchive(MemoryDataSet& t, int tab) {
  int col = t.FieldIndex("TYP");
  t.SetFilter([col, tab](const MemoryDataSet::Row& r) {
    return r[col].kind == FieldValue::Kind::Text && r[col].text == std::to_string(tab);
  });
}

// Scripts the progress window (cancel at a given row of a given preparation) and keeps what
// was printed; the rest is the desktop's, through the scripted interaction of the test.
class TestHost : public DesktopHost {
 public:
  struct Printed {
    PreparedReport report;
    int copies;
  };
  int preparations = 0;
  int cancelPreparation = -1;  // 1-based number of the preparation to cancel
  long cancelAtRow = 0;
  std::vector<Printed> printed;

  std::unique_ptr<ProgressSink> BeginPreparation(const TfrReport&) override {
    ++preparations;
    struct Sink : ProgressSink {
      bool cancel;
      long at;
      bool Step(int, int, long row) override { return !(cancel && row >= at); }
    };
    auto s = std::make_unique<Sink>();
    s->cancel = preparations == cancelPreparation;
    s->at = cancelAtRow;
    return s;
  }
  void Print(const PreparedReport& r, int copies) override { printed.push_back({r, copies}); }
  char DecimalSeparator() override { return ','; }
};

// Runs a program; returns its exit code (-1 when it did not start) and its output.
inline int RunTool(const QString& program, const QStringList& args, QString* out = nullptr, QString* err = nullptr,
               int timeoutMs = 120000) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  p.waitForFinished(timeoutMs);
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline QString U(const AnsiString& s) { return QString::fromStdString(rtl::Cp1251ToUtf8(s)); }

// All texts of a prepared page, in box order.
inline QStringList Texts(const PreparedPage& page) {
  QStringList out;
  for (const Box& b : page.boxes) out << U(b.text);
  return out;
}

}  // namespace report::test
