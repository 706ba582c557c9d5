// Opens a sample row (T1 to T5 = 20, 1, 22, 21, 23, T = 21.5) in the main window, shows the
// chart window in mode 2 and saves its picture, the chart on a landscape A4 page as the
// print preview draws it, and the data export dialog with typed values.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/Resources.h"
#include "app/MainWindow.h"
#include "app/ChartWindow.h"
#include "app/ExportDialog.h"
#include "app/core/ArchiveTable.h"
#include "dbf/Dbf.h"
#include "dbf/Dbf_str.h"
#include "tools/ShotFiles.h"
#include "ui/Application.h"

namespace {

void MakeSample(const QString& folder, const QString& name) {
  dbf::TDbf table;
  app::SetupDbf1(table, nullptr);
  table.SetFilePath(QFile::encodeName(folder + QLatin1Char('/')).toStdString());
  table.SetTableName(QFile::encodeName(name).toStdString());
  table.CreateTable();
  table.Open();
  table.Append();
  table.FieldByName("TYP")->SetAsString("1");
  const double t[] = {20, 1, 22, 21, 23};
  for (int i = 0; i < 5; ++i) table.FieldByName("T" + std::to_string(i + 1))->SetAsFloat(t[i]);
  table.FieldByName("T")->SetAsFloat(21.5);
  table.Post();
  table.Close();
}

using shots::Save;

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  app::InitResources();
  dbf::InitializeDbfStrings();
  ui::TApplication application;
  application.SetTitle(AnsiString("КЛВ-ВР7"_a));
  const QString out = shots::OutputFolder(argc, argv);
  if (!shots::MakeOutputFolder(out)) return 1;
  QTemporaryDir dir;

  application.CreateForm(app::Form1);
  application.CreateForm(app::Form3);
  application.CreateForm(app::Form6);
  MakeSample(dir.path(), QStringLiteral("sample.db"));
  app::Form1->OpenArchiveTable(QFile::encodeName(dir.filePath(QStringLiteral("sample.db"))).toStdString());
  app::Form1->show();

  bool ok = true;
  app::ChartMode = 2;
  app::Form3->show();
  QTest::qWait(300);
  ok &= Save(app::Form3->grab().toImage(), out + QStringLiteral("/chart-mode2.png"));

  // A4 landscape at 96 dots per inch, the 4 % margins of "Печать".
  QImage page(1123, 794, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter painter(&page);
    painter.setPen(QColor(200, 200, 200));
    painter.drawRect(page.rect().adjusted(0, 0, -1, -1));
    app::Form3->Chart2->SetPrintMargins(4, 4, 4, 4);
    app::Form3->Chart2->PrintOnPage(painter, QRectF(page.rect()), 96);
  }
  ok &= Save(page, out + QStringLiteral("/chart-print.png"));
  app::Form3->hide();

  app::Form6->show();
  app::Form6->MaskEdit1->SetText("26 ");
  app::Form6->MaskEdit2->SetText("1 ");
  app::Form6->MaskEdit3->setFocus();
  QTest::qWait(200);
  ok &= Save(app::Form6->grab().toImage(), out + QStringLiteral("/export.png"));
  app::Form6->hide();

  application.DestroyForms();
  return ok ? 0 : 1;
}
