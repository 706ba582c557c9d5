// Resident memory of the program around its grids: a table of 100,000 rows (all of the main
// archive) opened with "Открыть", then the grid scrolled page by page from the first row to the
// last, every page painted. Prints the resident size after the open and after the scroll; the
// second must stay within 10 % of the first (the grid keeps the texts of the rows on screen,
// not of every row scrolled past). Exit status 1 when it does not.
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/MainWindow.h"
#include "app/Resources.h"
#include "app/core/ArchiveTable.h"
#include "dbf/Dbf.h"
#include "dbf/Dbf_str.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/ScriptedInteraction.h"
#include "ui_MainWindow.h"

namespace {

// Resident set size in KiB, from /proc/self/statm.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void MakeTable(const std::string& folder, int rows) {
  dbf::TDbf table;
  app::SetupDbf1(table, nullptr);
  table.SetFilePath(folder + "/");
  table.SetTableName("big.db");
  table.CreateTable();
  table.Open();
  for (int i = 1; i <= rows; ++i) {
    table.Append();
    table.FieldByName("TYP")->SetAsString("1");
    table.FieldByName("NB_TYPE")->SetAsInteger(i % 1000);
    table.FieldByName("N")->SetAsFloat(i);
    table.FieldByName("DATE")->SetAsString("29.12.2026 12:00:00");
    table.FieldByName("RO1")->SetAsString("Material " + std::to_string(i % 14));
    table.FieldByName("RO3")->SetAsString("Kind " + std::to_string(i % 6));
    table.FieldByName("S")->SetAsFloat(100.0 + i % 997 * 0.25);
    table.FieldByName("R1")->SetAsFloat(20.0 + i % 113 * 0.125);
    table.FieldByName("COMMENT")->SetAsString("row " + std::to_string(i));
    table.Post();
  }
  table.Close();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication qt(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  app::InitResources();
  dbf::InitializeDbfStrings();
  QTemporaryDir dir;
  const auto t0 = std::chrono::steady_clock::now();
  MakeTable(dir.path().toStdString(), rows);
  const auto t1 = std::chrono::steady_clock::now();

  ui::TApplication application;
  ui::ScriptedInteraction script;
  app::TForm1 form;
  app::Form1 = &form;
  form.show();
  script.PickFile(dir.filePath(QStringLiteral("big.db")));
  form.Controls().N4->trigger();
  ui::TDBGrid& grid = *form.DBGrid1;
  QApplication::processEvents();
  grid.viewport()->repaint();
  const long afterOpen = ResidentKiB();
  const auto t2 = std::chrono::steady_clock::now();

  QScrollBar* bar = grid.verticalScrollBar();
  const int step = std::max(1, bar->pageStep());
  for (int value = 0; value <= bar->maximum(); value += step) {
    bar->setValue(value);
    grid.viewport()->repaint();
  }
  bar->setValue(bar->maximum());
  grid.viewport()->repaint();
  QApplication::processEvents();
  const long afterScroll = ResidentKiB();
  const auto t3 = std::chrono::steady_clock::now();

  const double growth = afterOpen > 0 ? double(afterScroll - afterOpen) / double(afterOpen) : 0;
  std::printf("rows %d (grid shows %d), table made in %.1f s\n", rows, grid.RowCount(),
              std::chrono::duration<double>(t1 - t0).count());
  std::printf("resident after the open:      %8.1f MB\n", afterOpen / 1024.0);
  std::printf("resident after the scroll:    %8.1f MB (%+.1f %%, scroll %.1f s, %d pages)\n", afterScroll / 1024.0,
              growth * 100, std::chrono::duration<double>(t3 - t2).count(), bar->maximum() / step + 1);
  app::Form1 = nullptr;
  return growth <= 0.10 ? 0 : 1;
}
