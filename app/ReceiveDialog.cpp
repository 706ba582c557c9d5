// Receive dialog: shows the press's identification and record counts when it opens, and on
// "Принять данные" downloads both archives cell by cell. Every failure of the press goes
// through the main window's connection-lost routine and leaves the dialog open.
#include "app/ReceiveDialog.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>
#include <string>

#include "app/MainWindow.h"
#include "press/Usbbus.h"
#include "ui/Dialogs.h"
#include "ui/Text.h"
#include "ui_ReceiveDialog.h"

namespace app {

TForm2* Form2 = nullptr;
std::uint8_t DataReceived = 0;

namespace {

// The designed font, or where it is missing a condensed face of about its width, so that
// the texts fit the designed places.
QFont FormFont(int pixels, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Liberation Sans Narrow")});
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The shared failure path of the transfer. The main window always exists while the dialog is
// used; without it (a dialog on its own) the press is still disconnected and the user told.
void ConnectionLost() {
  if (Form1) {
    Form1->ConnectionLost();
  } else {
    press::DisconnectPress(press::UsbBus);
    ui::ShowMessage("Соединение было разорвано"_a);
  }
}

void MakeTableInactive() {
  if (Form1) Form1->Dbf1.SetActive(false);
}

// Moves the bar and paints it at once: the transfer processes no messages, so a deferred
// update would only appear when it ends.
void ShowProgress(QProgressBar& bar, int position) {
  bar.setValue(position);
  bar.repaint();
}

// The range of the bar for an archive of `max` cells. An empty archive gets an empty bar: Qt
// draws a busy indicator for the range 0..0, which would still run at the next opening.
void SetProgressMax(QProgressBar& bar, std::uint32_t max) { bar.setRange(0, max == 0 ? 1 : int(max)); }

// Cells 1..count of one archive, the bar starting empty with `count` as its maximum and
// standing at each cell while it is read. A failed cell ends the transfer through the
// connection-lost routine, with the bar at that cell.
bool ReadCells(TForm2& form, std::uint32_t count, bool (*readCell)(std::int32_t)) {
  QProgressBar& bar = *form.ProgressBar1;
  bar.setValue(0);
  SetProgressMax(bar, count);
  bar.repaint();
  for (std::uint32_t i = 1; i <= count; ++i) {
    ShowProgress(bar, int(i));
    if (!readCell(std::int32_t(i))) {
      ConnectionLost();
      form.BitBtn1->setEnabled(true);
      return false;
    }
  }
  return true;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : ui::TForm(parent), ui_(std::make_unique<Ui::TForm2>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("TForm2"));
  StaticText1 = ui_->StaticText1;
  StaticText2 = ui_->StaticText2;
  StaticText3 = ui_->StaticText3;
  StaticText4 = ui_->StaticText4;
  StaticText5 = ui_->StaticText5;
  StaticText6 = ui_->StaticText6;
  ProgressBar1 = ui_->ProgressBar1;
  GroupBox1 = ui_->GroupBox1;
  BitBtn1 = ui_->BitBtn1;
  BitBtn2 = ui_->BitBtn2;

  // A single fixed border with only the minimise icon and no close box (Qt keeps its own
  // system-menu flag whenever a title button is asked for).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(524, 240);
  SetPosition(ui::FormPosition::MainFormCenter);

  setFont(FormFont(11));
  StaticText2->setFont(FormFont(16, true));
  GroupBox1->setFont(FormFont(13));
  for (QLabel* label : {StaticText4, StaticText3, StaticText6}) SetStaticText(label, ui::ToAnsi(label->text()));

  // The glyphs of the class library's OK and Cancel kinds.
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  BitBtn1->setDefault(true);
  BitBtn1->installEventFilter(this);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] {
    BitBtn2Click();
    SetModalResult(ui::mrCancel);  // the button's own modal result
  });
}

TForm2::~TForm2() = default;

void TForm2::SetStaticText(QLabel* label, const AnsiString& text) {
  if (!label->property("designedWidth").isValid()) label->setProperty("designedWidth", label->width());
  label->setText(ui::ToQString(text));
  const int designed = label->property("designedWidth").toInt();
  label->resize(std::max(designed, label->sizeHint().width()), label->height());
}

void TForm2::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  if (!event->spontaneous()) {
    // Qt would give the focus back to whatever held it when the dialog last closed.
    BitBtn1->setFocus(Qt::OtherFocusReason);
    FormShow();
  }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == BitBtn1 && event->type() == QEvent::EnabledChange && BitBtn1->isEnabled() && isVisible())
    BitBtn1->setFocus(Qt::OtherFocusReason);
  return ui::TForm::eventFilter(watched, event);
}

void TForm2::reject() {
  if (BitBtn2->isEnabled()) BitBtn2->click();
}

void TForm2::FormShow() {
  ProgressBar1->setValue(0);
  SetStaticText(StaticText4, AnsiString("Тип прибора:"_a) + press::UsbBus.DeviceType);
  SetStaticText(StaticText3, AnsiString("Версия ПО:"_a) + press::UsbBus.FirmwareVersion);
  if (press::ReadRecordCounts()) {
    SetStaticText(StaticText6, AnsiString("Количество записей: основной архив "_a) +
                                   std::to_string(press::MainRecordCount) +
                                   AnsiString(" / дополнительный архив "_a) +
                                   std::to_string(press::AdditionalRecordCount));
  } else {
    ConnectionLost();
    MakeTableInactive();
  }
}

void TForm2::BitBtn1Click() {
  BitBtn1->setEnabled(false);
  ReceiveArchive(*this);
  if (DataReceived == 1) SetModalResult(ui::mrOk);
  BitBtn1->setEnabled(true);
}

void TForm2::BitBtn2Click() {
  DataReceived = 0;
  BitBtn1->setEnabled(true);
}

void ReceiveArchive(TForm2& form) {
  if (!press::UsbBus.Connected) {
    ui::ShowMessage("Сначала подключите прибор"_a);
    form.BitBtn1->setEnabled(true);
    return;
  }
  if (!press::ReadRecordCounts()) {
    ConnectionLost();
    MakeTableInactive();
    form.BitBtn1->setEnabled(true);
    return;
  }
  const std::uint32_t mainCount = press::MainRecordCount;
  const std::uint32_t additionalCount = press::AdditionalRecordCount;
  if (mainCount == 0 && additionalCount == 0) {
    ui::ShowMessage("Архив прибора пуст!!!"_a);
    form.BitBtn1->setEnabled(true);
    return;
  }
  form.SetStaticText(form.StaticText6, AnsiString("Количество записей: основной "_a) + std::to_string(mainCount) +
                                           AnsiString(" / архив "_a) + std::to_string(additionalCount));

  if (!ReadCells(form, mainCount, press::ReadMainCell)) return;
  if (!ReadCells(form, additionalCount, press::ReadAdditionalCell)) return;
  DataReceived = 1;
}

void ReceiveArchive() {
  if (Form2) ReceiveArchive(*Form2);
}

}  // namespace app
