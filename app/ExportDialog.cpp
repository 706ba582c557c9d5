// The data export dialog and its OK button, BitBtn1Click. The start number names a field by its
// number, counted from 1 in the table's field order (the order of the file's fields), and the
// Y x X values are the texts of consecutive fields from there: value k (counted from 0 over
// the runs in order) comes from field start + k. The size check keeps start + Y x X below
// the field count minus 1, so every value has a field when start is 1 or more; a number
// below 1 names no field and gives nothing, as does every field while no table is open or
// the table has no current row.
#include "app/ExportDialog.h"

#include <QStyle>

#include "app/MainWindow.h"
#include "db/DB.h"
#include "os/Files.h"
#include "os/Paths.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui_ExportDialog.h"

namespace app {

TForm6* Form6 = nullptr;

namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The field's text in the current row, as the field object gives it.
AnsiString FieldText(const db::TDataSet& table, int fieldNo) {
  if (fieldNo < 1 || !table.Active() || table.IsEmpty()) return AnsiString();
  const db::TField* field = table.Fields().FieldByNumber(fieldNo);
  return field ? field->AsString() : AnsiString();
}

AnsiString ExportText(const db::TDataSet& table, int start, int Y, int X) {
  AnsiString out;
  for (int run = 0; run < Y; ++run)
    for (int i = 0; i < X; ++i) out += FieldText(table, start + run * X + i);
  return out;
}

// Creates the file (an existing one is emptied) and writes bytes into it. A file that cannot
// be created (its folder missing or closed to writing) and a write that fails once the file
// stands (a full disk) are errors, each naming the file: the user must not take a failed
// export for a written one. The path is the file system's own bytes, as the dialog gave it.
void WriteExportFile(const AnsiString& path, const AnsiString& bytes) {
  if (!os::CreateEmptyFile(path)) throw os::EFCreateError("Cannot create file " + os::FileNameText(path));
  if (bytes.empty()) return;
  os::File file;
  file.Open(path, os::fmOpenWrite);
  const std::int64_t size = std::int64_t(bytes.size());
  if (file.WriteAt(bytes.data(), size, 0) != size) throw rtl::Exception("Cannot write file " + os::FileNameText(path));
  file.Close();
}

}  // namespace

TForm6::TForm6(QWidget* parent) : ui::TForm(parent), ui_(std::make_unique<Ui::TForm6>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("TForm6"));
  SetDialogBorder(430, 115);
  SetPosition(ui::FormPosition::MainFormCenter);
  QFont font(QStringLiteral("DejaVu Sans Condensed"));  // stands in for MS Sans Serif
  font.setPixelSize(11);
  setFont(font);
  for (QLabel* label : {ui_->Label1, ui_->Label2, ui_->Label3}) label->adjustSize();
  MaskEdit1 = ui_->MaskEdit1;
  MaskEdit2 = ui_->MaskEdit2;
  MaskEdit3 = ui_->MaskEdit3;
  BitBtn1 = ui_->BitBtn1;
  BitBtn2 = ui_->BitBtn2;
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

  // As the class library's OK button does: the modal result is set before the handler runs,
  // so the dialog closes after it whatever it did, an error shown in the exception box too.
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    setResult(ui::mrOk);
    ui::TApplication::Guard([this] { BitBtn1Click(); });
    SetModalResult(ui::mrOk);
  });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { SetModalResult(ui::mrCancel); });
}

TForm6::~TForm6() = default;

void TForm6::BitBtn1Click() {
  const int Y = rtl::StrToInt(Trim(MaskEdit2->Text()));
  const int X = rtl::StrToInt(Trim(MaskEdit3->Text()));
  const int start = rtl::StrToInt(Trim(MaskEdit1->Text()));
  if (!Form1) return;
  const db::TDataSet& table = Form1->Dbf1;
  if (!(Y * X + start < table.FieldCount() - 1)) return;

  ui::TSaveDialog& dialog = Form1->SaveDialog2;
  dialog.FileName.clear();
  dialog.FilterIndex = 1;
  dialog.DefaultExt = ".dat";
  dialog.Filter = AnsiString("Файлы данных|*.dat"_a);
  if (!dialog.Execute()) return;
  // The texts are gathered first, so a failure while reading them leaves an existing file
  // as it was.
  const AnsiString bytes = ExportText(table, start, Y, X);
  WriteExportFile(dialog.FileName, bytes);
}

}  // namespace app
