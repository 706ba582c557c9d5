// The main window TForm1: menu, tool bar, status bar, the page control with the two
// archive tabs and their grids, the table component Dbf1 with its data source, and the
// routines that close, open, create and save the archive table. It is also the press
// link's voice (status panel 0 and the simple message dialog).
//
// Table states: no table (TableOpen false, Dbf1 inactive, page control hidden, table
// commands disabled); table shown (TableOpen true, Dbf1 active, the tab of each archive
// present, commands enabled); failed open (TableOpen false, Dbf1 inactive, page control
// visible without tabs, commands enabled).
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/DataSource.h"
#include "dbf/Dbf.h"
#include "press/PressVoice.h"
#include "app/ArchiveReports.h"
#include "report/DbDataSet.h"
#include "ui/Dialogs.h"

namespace Ui {
class TForm1;
}
namespace ui {
class TDBGrid;
class TPageControl;
class TStatusBar;
}  // namespace ui

namespace app {

// The window's state flags (zero at start-up; other windows read them).
extern bool TableOpen;
extern bool TableModified;
extern std::int32_t CurrentArchiveTab;
// The chart window's switch (read by the chart window; nothing in the main window uses it).
extern std::int32_t ChartMode;

// The main window's start-up and exit work (the name tables of the archive import).
void MainWindowInitialize();
void MainWindowFinalize();

class TForm1 : public QMainWindow, public press::TPressVoice {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  Ui::TForm1& Controls() { return *ui_; }

  // ---- components
  dbf::TDbf Dbf1;
  db::TDataSource DataSource1;
  ui::TOpenDialog OpenDialog1;
  ui::TSaveDialog SaveDialog1;
  ui::TSaveDialog SaveDialog2;
  // The report components (frReport1, frReport2, frDBDataSet1 over Dbf1, the Excel export).
  report::DbDataSet Dbf1Report{Dbf1};
  app::ArchiveReports Reports;
  ui::TPageControl* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  ui::TDBGrid* DBGrid1 = nullptr;
  ui::TDBGrid* DBGrid2 = nullptr;
  ui::TStatusBar* StatusBar1 = nullptr;

  // ---- routines
  void CloseArchiveTable();
  void OpenArchiveTable(const AnsiString& fileName);
  void CreateArchiveTable(const AnsiString& fileName);
  void SaveArchiveTable();
  void ConnectionLost();
  void ShowArchiveTabs();
  void HideArchiveTabs();
  // N5, N6, N8, N9, Excel1, N13 (the whole menu "Правка") and ToolButton8 together.
  void SetTableCommandsEnabled(bool enabled);

  // ---- event handlers
  void FormCreate();
  void TabSheet1Show();
  void TabSheet2Show();
  void Dbf1FilterRecord(db::TDataSet& DataSet, bool& Accept);
  void DBGrid2ColExit();
  void N2Click();   // "Считать архив" (menu items N21, N2; ToolButton9)
  void N4Click();   // "Открыть" (ToolButton1)
  void N5Click();   // "Сохранить"
  void N6Click();   // "Закрыть "
  void N8Click();   // "Предварительный просмотр" (ToolButton5)
  void N9Click();   // "Печать" (ToolButton6)
  void Excel1Click();  // "Экспорт в Excel"
  void N12Click();  // "Выход"
  void N14Click();  // "Выровнить столбцы"
  void N15Click();  // "Удалить строки" (ToolButton8)
  void N16Click();  // "Убрать сортировку" (invisible)
  void N19Click();  // "Отключить прибор"
  void N22Click();  // "Помощь"
  void ToolButton3Click();  // help
  void N23Click();  // "О программе"
  void N24Click();  // "Экспорт для ЖФ" (invisible)

  // ---- the press link's voice
  void SetStatusText(const AnsiString& text) override;
  void ShowMessage(const AnsiString& text) override;

 private:
  void ConnectControls();
  void SetUpGrid(ui::TDBGrid& grid, bool additional);
  void SplitFileName(const AnsiString& fileName);
  // The show event of either tab: remembers it (1 main, 2 additional) and filters anew.
  void ArchiveTabShown(int tab);

  std::unique_ptr<Ui::TForm1> ui_;
  std::vector<db::TField*> fields_;
};

extern TForm1* Form1;

}  // namespace app
