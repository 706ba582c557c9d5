// The data export dialog on the user's road: the three masked edits, OK with the conversion
// error, the silent size check, the save dialog and the ".dat" file of Windows-1251 texts
// (fields counted from 1 in the table's field order), an existing file replaced, a file that
// cannot be created, a full disk.
#include <QFile>
#include <QTest>
#include <cerrno>

#include "ChartTestSupport.h"
#include "app/ExportDialog.h"
#include "os/Files.h"
#include "rtl/SysUtils.h"
#include "ui_ExportDialog.h"

using testing_chart::MainWindowStage;
using testing_chart::Value;

namespace {

// Field numbers in the file's order: 20 TYP, 21-25 RO1-RO5, 26-30 W1-W5, 31-35 T1-T5, 36 R1.
const std::vector<Value> kRow = {
    {"N", 7},          {"RO1", "Бетон"_a}, {"RO2", "Куб"_a}, {"RO3", "Одноосное"_a}, {"RO4", "100x100x100"},
    {"W1", 1.5},       {"W2", 2},          {"W3", 3},        {"W4", 4},              {"W5", 5},
    {"T1", 20.25},     {"R1", 31.4},
};

class ExportDialog : public MainWindowStage {
 protected:
  std::unique_ptr<app::TForm6> form6;
  rtl::DecimalSeparatorScope comma{','};

  void SetUp() override {
    MainWindowStage::SetUp();
    form6 = std::make_unique<app::TForm6>();
    app::Form6 = form6.get();
  }
  void TearDown() override {
    app::Form6 = nullptr;
    form6.reset();
    MainWindowStage::TearDown();
  }
  // Opens the dialog with "Экспорт для ЖФ", types into the fields that are given (nullptr:
  // untouched) and presses OK; the save dialog, if asked, gets `file` (empty: cancelled,
  // absent: no answer queued). Returns the dialog's modal result.
  int Export(const char* start, const char* y, const char* x, std::optional<QString> file = std::nullopt) {
    int result = -1;
    script.OnModal([&](QDialog&) {
      const std::pair<ui::TMaskEdit*, const char*> typed[] = {
          {form6->MaskEdit1, start}, {form6->MaskEdit2, y}, {form6->MaskEdit3, x}};
      for (auto [edit, text] : typed) {
        if (!text) continue;
        edit->clear();
        edit->setFocus();
        edit->setCursorPosition(0);
        QTest::keyClicks(edit, QString::fromUtf8(text));
      }
      QTest::mouseClick(form6->BitBtn1, Qt::LeftButton);
    });
    if (file && file->isEmpty()) script.CancelFile();
    if (file && !file->isEmpty()) script.PickFile(*file);
    form1->N24Click();
    for (const auto& a : script.Log())
      if (a.kind == ui::ScriptedInteraction::Asked::Modal) result = form6->result();
    return result;
  }
  int FileDialogs() const {
    int n = 0;
    for (const auto& a : script.Log()) n += a.kind == ui::ScriptedInteraction::Asked::File;
    return n;
  }
  static QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  static QByteArray Cp1251(std::string_view bytes) { return QByteArray(bytes.data(), qsizetype(bytes.size())); }
};

TEST_F(ExportDialog, LayoutMasksAndStartTexts) {
  EXPECT_EQ(form6->windowTitle(), QStringLiteral("Экспорт данных"));
  EXPECT_EQ(form6->size(), QSize(430, 115));
  EXPECT_EQ(form6->minimumSize(), form6->maximumSize());  // a fixed dialog frame
  EXPECT_FALSE(form6->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(form6->Position(), ui::FormPosition::MainFormCenter);
  EXPECT_EQ(form6->MaskEdit1->EditMask(), "!###;1;_");
  EXPECT_EQ(form6->MaskEdit2->EditMask(), "!99!;1");
  EXPECT_EQ(form6->MaskEdit3->EditMask(), "!99!;';_");
  EXPECT_EQ(form6->MaskEdit1->Text(), "   ");
  EXPECT_EQ(form6->MaskEdit2->Text(), "  ");
  EXPECT_EQ(form6->MaskEdit3->Text(), "  ");
  EXPECT_EQ(form6->MaskEdit1->EditText(), "___");
  EXPECT_EQ(form6->Controls().Label2->text(), QStringLiteral("Количество измерений по Y="));
  EXPECT_EQ(form6->BitBtn1->text(), QStringLiteral("OK"));
  EXPECT_EQ(form6->BitBtn2->text(), QStringLiteral("Cancel"));
}

// A field that is blank, holds only a sign or a sign after a digit fails to read as a
// number: the exception box shows it, nothing is asked or written, and the dialog closes
// with OK all the same.
TEST_F(ExportDialog, BlankSignOnlyOrMisplacedSignShowTheConversionError) {
  OpenRow(kRow);
  const struct {
    const char *start, *y, *x;
    const char* box;
  } cases[] = {
      {nullptr, nullptr, nullptr, "'' is not a valid integer value."},
      {"1", "1", nullptr, "'' is not a valid integer value."},
      {"-", "1", "5", "'-' is not a valid integer value."},
      {"+", "1", "5", "'+' is not a valid integer value."},
      {"5-5", "1", "5", "'5-5' is not a valid integer value."},  // a sign after a digit
  };
  for (const auto& c : cases) {
    script.ClearLog();
    form6->MaskEdit1->SetText("   ");
    form6->MaskEdit2->SetText("  ");
    form6->MaskEdit3->SetText("  ");
    EXPECT_EQ(Export(c.start, c.y, c.x), ui::mrOk);
    EXPECT_EQ(Boxes(), std::vector<QString>{QString::fromUtf8(c.box)});
    EXPECT_EQ(FileDialogs(), 0);
    EXPECT_FALSE(form6->isVisible());
  }
}

TEST_F(ExportDialog, TheSizeCheckStopsSilentlyAtTheFieldCountMinusOne) {
  OpenRow(kRow);
  const struct {
    const char *start, *y, *x;
    bool asks;
  } cases[] = {
      {"30", "1", "5", false},  // 35 is not below 35
      {"29", "1", "5", true},   // 34
      {"1", "6", "6", false},   // 37
      {"0", "2", "17", true},   // 34
      {"999", "0", "0", false},
      {"-99", "99", "1", true},  // 0: passes, the fields below 1 give nothing
  };
  for (const auto& c : cases) {
    script.ClearLog();
    EXPECT_EQ(Export(c.start, c.y, c.x, c.asks ? std::optional<QString>(QString()) : std::nullopt), ui::mrOk);
    EXPECT_EQ(FileDialogs(), c.asks ? 1 : 0) << c.start << " " << c.y << " " << c.x;
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(script.Idle());
  }
}

TEST_F(ExportDialog, StartTwentySixWritesTheFiveMoistureValues) {
  OpenRow(kRow);
  EXPECT_EQ(Export("26", "1", "5", Path("moisture")), ui::mrOk);
  ASSERT_EQ(FileDialogs(), 1);
  const auto& asked = script.Log()[1].file;
  EXPECT_EQ(asked.kind, ui::FileDialogKind::Save);
  EXPECT_EQ(asked.filter, QStringLiteral("Файлы данных|*.dat"));
  EXPECT_EQ(asked.filterIndex, 1);
  EXPECT_EQ(asked.defaultExt, QStringLiteral(".dat"));
  EXPECT_TRUE(asked.fileName.isEmpty());
  // The name without an extension got ".dat"; no separators, no line ends.
  EXPECT_EQ(Contents(Path("moisture.dat")), QByteArray("1,52345"));
  EXPECT_FALSE(QFile::exists(Path("moisture")));
}

TEST_F(ExportDialog, RunsComeInOrderAsWindows1251Texts) {
  OpenRow(kRow);
  EXPECT_EQ(Export("20", "2", "3", Path("runs.dat")), ui::mrOk);
  // Fields 20-25: TYP, RO1, RO2 | RO3, RO4, RO5 (empty).
  EXPECT_EQ(Contents(Path("runs.dat")), Cp1251("1"_a) + Cp1251("Бетон"_a) + Cp1251("Куб"_a) +
                                            Cp1251("Одноосное"_a) + QByteArray("100x100x100"));
  // Field 1 is N; start -1 names fields -1 and 0 first, which give nothing.
  EXPECT_EQ(Export("-1", "1", "3", Path("low.dat")), ui::mrOk);
  EXPECT_EQ(Contents(Path("low.dat")), QByteArray("7"));
}

TEST_F(ExportDialog, ZeroRunsOrValuesCreateAnEmptyFileAndAnExistingOneIsReplaced) {
  OpenRow(kRow);
  const QString path = Path("old.dat");
  for (const auto& [y, x] : {std::pair{"0", "5"}, std::pair{"3", "0"}}) {
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("an older and much longer content");
    }
    EXPECT_EQ(Export("1", y, x, path), ui::mrOk);
    EXPECT_EQ(Contents(path), QByteArray()) << y << " " << x;
    EXPECT_TRUE(Boxes().empty());
  }
  EXPECT_EQ(Export("31", "1", "2", path), ui::mrOk);
  EXPECT_EQ(Contents(path), QByteArray("20,25"));  // T1, then T2 empty
}

TEST_F(ExportDialog, CancelWritesNothingAndTheFieldsKeepTheirTexts) {
  OpenRow(kRow);
  EXPECT_EQ(Export("26", "1", "5", QString()), ui::mrOk);
  EXPECT_EQ(FileDialogs(), 1);
  EXPECT_EQ(form6->MaskEdit1->Text(), "26 ");

  script.OnModal([&](QDialog&) { QTest::mouseClick(form6->BitBtn2, Qt::LeftButton); });
  form1->N24Click();
  EXPECT_EQ(form6->result(), ui::mrCancel);
  EXPECT_EQ(form6->MaskEdit1->Text(), "26 ");
  EXPECT_EQ(form6->MaskEdit2->Text(), "1 ");
  EXPECT_EQ(form6->MaskEdit3->Text(), "5 ");
  EXPECT_EQ(FileDialogs(), 1);
}

TEST_F(ExportDialog, WithoutATableTheFileIsCreatedEmpty) {
  EXPECT_EQ(Export("26", "1", "5", Path("none.dat")), ui::mrOk);
  EXPECT_EQ(Contents(Path("none.dat")), QByteArray());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ExportDialog, AFileThatCannotBeCreatedIsReportedByName) {
  OpenRow(kRow);
  EXPECT_EQ(Export("26", "1", "5", Path("no/such/folder/x.dat")), ui::mrOk);
  EXPECT_EQ(Boxes(), std::vector<QString>{QStringLiteral("Cannot create file ") + Path("no/such/folder/x.dat") + '.'});
  EXPECT_FALSE(QFile::exists(Path("no/such/folder/x.dat")));
}

TEST_F(ExportDialog, AFullDiskIsReported) {
  OpenRow(kRow);
  os::FileOps ops = os::SystemFileOps();
  ops.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  {
    os::ScopedFileOps full(ops);
    EXPECT_EQ(Export("26", "1", "5", Path("full.dat")), ui::mrOk);
  }
  const std::vector<QString> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Cannot write file "))) << boxes[0].toStdString();
}

}  // namespace
