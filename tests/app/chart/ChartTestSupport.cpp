// One-row archive tables and the main window that opens them.
#include "ChartTestSupport.h"

#include <QFile>

#include "ArchiveFiles.h"
#include "WindowTestSupport.h"
#include "dbf/Dbf.h"

namespace testing_chart {

namespace {
// A null `values` leaves the table without rows; an empty vector still appends one row, holding
// just TYP.
void Create(const QString& path, const std::vector<Value>* values) {
  dbf::TDbf table;
  testing_archive::CreateArchiveTable(table, path);
  if (values) {
    table.Append();
    // Set before the loop, so a TYP among the values replaces this "1".
    table.FieldByName("TYP")->SetAsString("1");
    for (const Value& v : *values) {
      // Tests whether a number is present, not its size: {"T1", 0} is still set as the float 0.
      if (v.Number)
        table.FieldByName(v.Field)->SetAsFloat(*v.Number);
      else
        table.FieldByName(v.Field)->SetAsString(v.Text);
    }
    table.Post();
  }
  table.Close();
}
}  // namespace

void MakeOneRowTable(const QString& path, const std::vector<Value>& values) { Create(path, &values); }
void MakeEmptyTable(const QString& path) { Create(path, nullptr); }

void MainWindowStage::SetUp() {
  ASSERT_TRUE(dir.isValid());
  apptest::MakeWindows(application, form1);
}

void MainWindowStage::TearDown() { apptest::CloseWindows(form1); }

void MainWindowStage::OpenRow(const std::vector<Value>& values, const char* name) {
  const QString path = Path(name);
  MakeOneRowTable(path, values);
  form1->OpenArchiveTable(QFile::encodeName(path).toStdString());
  // A failed ASSERT here returns from OpenRow alone; the calling test runs on unless it checks for
  // fatal failures itself.
  ASSERT_TRUE(app::TableOpen);
  ASSERT_TRUE(form1->Dbf1.Active());
}

std::vector<QString> MainWindowStage::Boxes() const {
  std::vector<QString> out;
  for (const auto& a : script.Messages()) out.push_back(a.message.text);
  return out;
}

}  // namespace testing_chart
