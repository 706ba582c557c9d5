// The chart window: its designed chart and FormShow's rebuild of the chart from the row.
//
// Values that the table cannot give as numbers count as 0: an empty field, a text that is
// not a number (RO1 to RO4 hold names and sizes in the program's own files), and every field
// while no table is open or the table has no current row. So a guard field that reads 0 for
// any of these reasons leaves the chart as it was, and an empty bar field gives a bar of 0.
#include "app/ChartWindow.h"

#include <QMouseEvent>
#include <QShowEvent>
#include <cmath>
#include <limits>
#include <string_view>

#include "app/MainWindow.h"
#include "db/DB.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui_ChartWindow.h"

namespace app {

std::uint8_t CloseChartOnClick = 0;
TForm3* Form3 = nullptr;

namespace {

struct ChartModeFields {
  std::string_view Guard;
  std::string_view AxisTitle;
  std::string_view Bars[5];
  std::string_view Average;
  bool WholeAverage;  // the average taken as a whole number (modes 1 and 3)
};

// ChartMode 1, 2 and 3.
const ChartModeFields kModes[] = {
    {"W1", "Влажность W,%"_a, {"W1", "W2", "W3", "W4", "W5"}, "W", true},
    {"T1", "Температура T,C°"_a, {"T1", "T2", "T3", "T4", "T5"}, "T", false},
    {"RO1", "Коэфициент уплотнения Ro"_a, {"RO1", "RO2", "RO3", "RO4", "RO5"}, "R1", true},
};

bool IsTextField(db::TFieldType type) {
  return type == db::ftString || type == db::ftFixedChar || type == db::ftWideString ||
         type == db::ftMemo;
}

// The field's value in the current row as a number (0 when it gives none; see the top).
double NumberOf(const db::TDataSet& table, std::string_view name) {
  const db::TField* field = table.FindField(name);
  if (!field || !table.Active() || table.IsEmpty()) return 0;
  try {
    if (field->IsNull()) return 0;
    if (IsTextField(field->DataType())) {
      long double value = 0;
      return rtl::TryStrToFloat(field->AsString(), value) ? double(value) : 0;
    }
    return field->AsFloat();
  } catch (const rtl::Exception&) {
    return 0;
  }
}

// The field's value as text: numbers in their shortest form with the decimal separator.
AnsiString TextOf(const db::TDataSet& table, std::string_view name) {
  const db::TField* field = table.FindField(name);
  if (!field || !table.Active() || table.IsEmpty()) return AnsiString();
  try {
    return field->AsString();
  } catch (const rtl::Exception&) {
    return AnsiString();
  }
}

// The nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4);
// values beyond the 32-bit range stop at its ends, and a value that is not a number is 0.
std::int32_t WholeNumber(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (value <= kMin) return std::numeric_limits<std::int32_t>::min();
  if (value >= kMax) return std::numeric_limits<std::int32_t>::max();
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  return std::int32_t(whole);
}

}  // namespace

TForm3::TForm3(QWidget* parent) : ui::TForm(parent), ui_(std::make_unique<Ui::TForm3>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("TForm3"));
  SetDialogBorder(614, 412);
  SetPosition(ui::FormPosition::MainFormCenter);
  QFont font(QStringLiteral("DejaVu Sans Condensed"));  // stands in for MS Sans Serif
  font.setPixelSize(11);
  setFont(font);
  Chart2 = ui_->Chart2;
  BitBtn1 = ui_->BitBtn1;

  // The designed chart: two-dimensional, no title, white walls, rubber-band zoom, stretched
  // over the page when printed, legend at the bottom in reverse order.
  Chart2->SetTitleVisible(false);
  Chart2->SetZoomEnabled(true);
  Chart2->SetAnimatedZoom(true);
  Chart2->SetPrintProportional(false);
  Chart2->SetAxisLabelsFont(QStringLiteral("Arial"), 16, chart::clBlack);
  Chart2->SetLegendFont(QStringLiteral("Arial"), 16, chart::clBlack);
  Chart2->SetLegendInverted(true);
  Chart2->SetMarksFont(QStringLiteral("Arial"), 13);

  Series1.SetMarksVisible(true);
  Series1.SetMarksArrowLength(20);
  Series1.SetSeriesColor(chart::RGB(255, 0, 128));
  Series1.SetShowInLegend(false);
  Series1.SetTitle(" ");
  Series1.SetYValuesName("Bar");
  Series1.SetVertAxis(chart::aBothVertAxis);
  Series1.SetParentChart(Chart2);

  Series2.SetSeriesColor(chart::clBlack);
  Series2.SetPenWidth(3);
  Series2.SetMarksVisible(false);
  Series2.SetTitle(AnsiString("Среднее"_a));
  Series2.SetShowInLegend(true);
  Series2.SetParentChart(Chart2);

  // BitBtn1 keeps its place at the chart's left and bottom edges.
  Chart2->installEventFilter(this);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { ui::TApplication::Guard([this] { BitBtn1Click(); }); });
}

TForm3::~TForm3() {
  Series1.SetParentChart(nullptr);
  Series2.SetParentChart(nullptr);
}

void TForm3::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) ui::TApplication::Guard([this] { FormShow(); });
  ui::TForm::showEvent(event);
}

void TForm3::FormShow() {
  if (ChartMode < 1 || ChartMode > 3) return;
  const ChartModeFields& mode = kModes[ChartMode - 1];
  if (!Form1) return;
  const db::TDataSet& table = Form1->Dbf1;
  if (NumberOf(table, mode.Guard) == 0) return;

  Chart2->hide();
  Chart2->SetLeftAxisTitle(AnsiString(mode.AxisTitle));
  Series1.Clear();
  Series2.Clear();
  const double average = NumberOf(table, mode.Average);
  for (std::string_view barField : mode.Bars) {
    const double value = NumberOf(table, barField);
    const std::int32_t bar = WholeNumber(value);
    if (value == 1) {
      Series1.Add(bar, AnsiString(), chart::clRed);
    } else {
      Series1.Add(bar, AnsiString(), chart::clBlue);
      Series2.Add(mode.WholeAverage ? double(WholeNumber(average)) : average, AnsiString(), chart::clTeeColor);
    }
  }
  Series2.SetTitle(AnsiString("Среднее ("_a) + TextOf(table, mode.Average) + ")");
  Chart2->show();
}

void TForm3::FormClick() {
  if (CloseChartOnClick == 1) SetModalResult(ui::mrOk);
}

void TForm3::BitBtn1Click() {
  Chart2->SetPrintMargins(4, 4, 4, 4);
  chart::ChartPreview(this, *Chart2);
}

// A click is a press and a release of the left button on the window itself (the chart
// covers the client area, so few clicks get here).
void TForm3::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  ui::TForm::mousePressEvent(event);
}

void TForm3::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) ui::TApplication::Guard([this] { FormClick(); });
  ui::TForm::mouseReleaseEvent(event);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Chart2 && event->type() == QEvent::Resize)
    BitBtn1->move(8, Chart2->height() - (412 - 375));
  return ui::TForm::eventFilter(watched, event);
}

}  // namespace app
