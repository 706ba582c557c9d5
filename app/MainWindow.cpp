// Main window: its commands and the routines that close, open, create and save the archive
// table. Handlers run guarded: an exception ends the command in the application's
// exception box, and the window goes on.
#include "app/MainWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>

#include "app/ReceiveDialog.h"
#include "app/AboutBox.h"
#include "app/ExportDialog.h"
#include "app/core/ArchiveImport.h"
#include "app/core/ArchiveLayout.h"
#include "app/core/ArchiveTable.h"
#include "os/Files.h"
#include "press/Usbbus.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/PageControl.h"
#include "ui/StatusBar.h"
#include "ui/Text.h"
#include "ui_MainWindow.h"

namespace app {

bool TableOpen = false;
bool TableModified = false;
std::int32_t CurrentArchiveTab = 0;
std::int32_t ChartMode = 0;
TForm1* Form1 = nullptr;

// The name tables of the archive import are constant data of app/core: nothing to fill or
// free, but the calls keep their place in the start-up order.
void MainWindowInitialize() {}
void MainWindowFinalize() {}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
  PageControl1 = ui_->PageControl1;
  TabSheet1 = ui_->TabSheet1;
  TabSheet2 = ui_->TabSheet2;
  DBGrid1 = ui_->DBGrid1;
  DBGrid2 = ui_->DBGrid2;
  StatusBar1 = ui_->StatusBar1;

  // The stored layout of the components.
  fields_ = SetupDbf1(Dbf1, [this](db::TDataSet& ds, bool& accept) { Dbf1FilterRecord(ds, accept); });
  DataSource1.SetDataSet(&Dbf1);
  Reports.frDBDataSet1.DataSet = &Dbf1Report;
  report::DesktopReportHost().SetHelpHandler([] {
    if (ui::Application) ui::Application->HelpContents();
  });
  SaveDialog2.DefaultExt = "dat";
  StatusBar1->SetPanels({450, 50});
  PageControl1->AdoptSheets();
  PageControl1->hide();
  SetUpGrid(*DBGrid1, false);
  SetUpGrid(*DBGrid2, true);
  ui_->N13->menuAction()->setEnabled(false);
  ConnectControls();
  press::SetPressVoice(this);
  FormCreate();
}

TForm1::~TForm1() {
  press::SetPressVoice(nullptr);
  DBGrid1->SetDataSource(nullptr);
  DBGrid2->SetDataSource(nullptr);
  Dbf1.Close();
}

void TForm1::SetUpGrid(ui::TDBGrid& grid, bool additional) {
  auto add = [&grid](const ArchiveGridColumn& c) {
    ui::TColumn column;
    column.FieldName = AnsiString(c.FieldName);
    column.Title = AnsiString(c.Title);
    column.Width = c.Width;
    column.ReadOnly = c.ReadOnly;
    column.Visible = c.Visible;
    grid.AddColumn(column);
  };
  grid.SetDefaultColumnWidth(kDefaultColumnPixels);
  if (additional)
    for (const auto& c : DBGrid2Columns) add(c);
  else
    for (const auto& c : DBGrid1Columns) add(c);
  grid.SetDataSource(&DataSource1);
  grid.OnColExit = [this] { DBGrid2ColExit(); };
}

// Every command bound in one place; each runs guarded.
void TForm1::ConnectControls() {
  auto bind = [this](QAction* action, void (TForm1::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] { ui::TApplication::Guard([&] { (this->*handler)(); }); });
  };
  Ui::TForm1& c = *ui_;
  bind(c.N21, &TForm1::N2Click);
  bind(c.N2, &TForm1::N2Click);
  bind(c.ToolButton9, &TForm1::N2Click);
  bind(c.N4, &TForm1::N4Click);
  bind(c.ToolButton1, &TForm1::N4Click);
  bind(c.N5, &TForm1::N5Click);
  bind(c.N6, &TForm1::N6Click);
  bind(c.N8, &TForm1::N8Click);
  bind(c.ToolButton5, &TForm1::N8Click);
  bind(c.N9, &TForm1::N9Click);
  bind(c.ToolButton6, &TForm1::N9Click);
  bind(c.Excel1, &TForm1::Excel1Click);
  bind(c.N24, &TForm1::N24Click);
  bind(c.N12, &TForm1::N12Click);
  bind(c.N14, &TForm1::N14Click);
  bind(c.N15, &TForm1::N15Click);
  bind(c.ToolButton8, &TForm1::N15Click);
  bind(c.N16, &TForm1::N16Click);
  bind(c.N19, &TForm1::N19Click);
  bind(c.N22, &TForm1::N22Click);
  bind(c.ToolButton3, &TForm1::ToolButton3Click);
  bind(c.N23, &TForm1::N23Click);
  // ToolButton2 (floppy disk) and the invisible N3, N18 have no action.
  PageControl1->SetOnShow(0, [this] { ui::TApplication::Guard([this] { TabSheet1Show(); }); });
  PageControl1->SetOnShow(1, [this] { ui::TApplication::Guard([this] { TabSheet2Show(); }); });
}

void TForm1::FormCreate() {
  Dbf1.SetActive(false);
  TableOpen = false;
  // 870 x 641 centred on the desktop when not maximised; it opens maximised.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect normal(QPoint(0, 0), QSize(870, 641));
    normal.moveCenter(screen->availableGeometry().center());
    setGeometry(normal);
  }
  setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::SetTableCommandsEnabled(bool enabled) {
  Ui::TForm1& c = *ui_;
  c.N5->setEnabled(enabled);
  c.N6->setEnabled(enabled);
  c.N8->setEnabled(enabled);
  c.N9->setEnabled(enabled);
  c.Excel1->setEnabled(enabled);
  c.N13->menuAction()->setEnabled(enabled);
  c.ToolButton8->setEnabled(enabled);
}

// ---- the table routines ---------------------------------------------------------------------

void TForm1::CloseArchiveTable() {
  // Text typed into the row being edited (its cell editor may still be open) goes into the
  // row's fields first and counts as a change, as leaving the column would: the question
  // then lets the user keep it rather than the close dropping it unseen.
  if (Dbf1.Active() && (Dbf1.State() == db::dsEdit || Dbf1.State() == db::dsInsert)) {
    Dbf1.UpdateRecord();
    if (Dbf1.Modified()) TableModified = true;
  }
  if (TableModified) {
    if (ui::MessageBox("Сохранить изменения в таблицах ?"_a, "", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
      SaveArchiveTable();
  }
  TableOpen = false;
  TableModified = false;
  if (Dbf1.Active()) {
    Dbf1.SetActive(false);
    // The production index file a foreign tool may have left beside the table: the table
    // name without its last extension, then "_db1.mdx". Its outcome does not matter.
    AnsiString base = Dbf1.TableName();
    const std::size_t dot = base.rfind('.');
    if (dot != AnsiString::npos) base.erase(dot);
    AnsiString folder = Dbf1.FilePathFull();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    os::DeleteFile(folder + base + "_db1.mdx");
  }
  DBGrid1->hide();
}

// Folder and table name of a chosen file: on this system only "/" separates them; ":" and
// a backslash are ordinary characters of a name ("arch:1.db" is one file in the chosen folder).
void TForm1::SplitFileName(const AnsiString& fileName) {
  const std::size_t slash = fileName.rfind('/');
  if (slash == AnsiString::npos) {
    Dbf1.SetFilePath("");
    Dbf1.SetTableName(fileName);
  } else {
    Dbf1.SetFilePath(fileName.substr(0, slash + 1));
    Dbf1.SetTableName(fileName.substr(slash + 1));
  }
}

void TForm1::OpenArchiveTable(const AnsiString& fileName) {
  if (TableOpen) CloseArchiveTable();
  SplitFileName(fileName);
  try {
    Dbf1.SetActive(true);
    TableOpen = true;
    TableModified = false;
    DBGrid1->show();
  } catch (...) {
    TableOpen = false;
    try {
      Dbf1.SetActive(false);
    } catch (...) {
    }
    ui::MessageBox("База данных повреждена !"_a, "Ошибка"_a, ui::MB_OK | ui::MB_ICONERROR);
  }
}

void TForm1::CreateArchiveTable(const AnsiString& fileName) {
  TableOpen = false;
  TableModified = false;
  Dbf1.SetActive(false);
  SplitFileName(fileName);
  Dbf1.CreateTable();
  Dbf1.SetActive(true);
  TableOpen = true;
  TableModified = false;
}

void TForm1::SaveArchiveTable() {
  if (Dbf1.Active()) Dbf1.Refresh();
  Dbf1.SetActive(false);
  Dbf1.SetActive(true);
  TableModified = false;
}

void TForm1::ConnectionLost() {
  press::DisconnectPress(press::UsbBus);
  ui::ShowMessage("Соединение было разорвано"_a);
  StatusBar1->SetPanelText(0, "Соединение было разорвано"_a);
}

void TForm1::ShowArchiveTabs() {
  PageControl1->SetTabVisible(0, false);
  PageControl1->SetTabVisible(1, false);
  if (!Dbf1.Active()) return;
  PageControl1->hide();
  Dbf1.SetFiltered(false);
  Dbf1.Refresh();
  if (Dbf1.Locate("TYP", db::Variant("1"), db::loPartialKey)) PageControl1->SetTabVisible(0, true);
  if (Dbf1.Locate("TYP", db::Variant("2"), db::loPartialKey)) PageControl1->SetTabVisible(1, true);
  Dbf1.SetFiltered(true);
  Dbf1.Refresh();
  // The first visible tab is active; its show event selects its archive's rows.
  PageControl1->show();
}

void TForm1::HideArchiveTabs() {
  PageControl1->SetTabVisible(0, false);
  PageControl1->SetTabVisible(1, false);
  PageControl1->hide();
}

// ---- events -------------------------------------------------------------------------------------

void TForm1::TabSheet1Show() { ArchiveTabShown(1); }

void TForm1::TabSheet2Show() { ArchiveTabShown(2); }

void TForm1::ArchiveTabShown(int tab) {
  if (!Dbf1.Active()) return;
  CurrentArchiveTab = tab;
  Dbf1.SetFiltered(false);
  Dbf1.SetFilter("");
  Dbf1.SetFiltered(true);
  Dbf1.Refresh();
}

void TForm1::Dbf1FilterRecord(db::TDataSet& DataSet, bool& Accept) {
  if (CurrentArchiveTab != 1 && CurrentArchiveTab != 2) return;
  db::TField* typ = DataSet.FieldByName("TYP");
  Accept = ArchiveFilterAccept(CurrentArchiveTab, typ->AsVariant());
}

void TForm1::DBGrid2ColExit() {
  const db::TDataSet* ds = DataSource1.DataSet();
  if (ds && (ds->State() == db::dsEdit || ds->State() == db::dsInsert) && ds->Modified())
    TableModified = true;
}

// ---- commands -----------------------------------------------------------------------------------

// N2Click, the archive read, lives in ArchiveRead.cpp with the receive dialog.

void TForm1::N4Click() {
  OpenDialog1.FileName = "";
  OpenDialog1.Filter = AnsiString("Базы данных|*.db"_a);
  OpenDialog1.FilterIndex = 1;
  OpenDialog1.DefaultExt = ".db";
  if (!OpenDialog1.Execute()) return;
  if (TableOpen) CloseArchiveTable();
  OpenArchiveTable(OpenDialog1.FileName);
  SetTableCommandsEnabled(true);
  PageControl1->show();
  ShowArchiveTabs();
}

void TForm1::N5Click() {
  if (TableOpen) SaveArchiveTable();
}

void TForm1::N6Click() {
  CloseArchiveTable();
  SetTableCommandsEnabled(false);
  HideArchiveTabs();
}

void TForm1::N8Click() { PreviewArchiveReport(Reports, TableOpen, PageControl1->ActivePageIndex()); }

void TForm1::N9Click() {
  PrintArchiveReport(Reports, TableOpen, PageControl1->ActivePageIndex(), [this] { Dbf1.Refresh(); });
}

void TForm1::Excel1Click() {
  ExportArchiveReports(Reports, TableOpen, PageControl1->ActivePageIndex(), SaveDialog1);
}

void TForm1::N12Click() {
  CloseArchiveTable();
  close();
  if (ui::Application) ui::Application->Terminate();
}

void TForm1::N14Click() {
  ui::TDBGrid* grid = nullptr;
  switch (PageControl1->ActivePageIndex()) {
    case 0: grid = DBGrid1; break;
    case 1: grid = DBGrid2; break;
    default: return;
  }
  const int w = grid->width() / 13 - 5;
  for (int i = 0; i < 14 && i < grid->ColumnCount(); ++i) grid->SetColumnWidth(i, w);
  grid->viewport()->update();
}

void TForm1::N15Click() {
  switch (PageControl1->ActivePageIndex()) {
    case 0:
      DBGrid1->DeleteSelectedRows();
      break;
    case 1:
      DBGrid2->DeleteSelectedRows();
      Dbf1.Refresh();
      Dbf1.PackTable();
      break;
    default:
      break;
  }
  TableModified = true;
}

void TForm1::N16Click() {
  // Back to record order: once for each column of the shown grid but one, the index name is
  // cleared and the index that was current is deleted and closed, then the rows are read again.
  // The program makes no index, so the name is always empty and nothing on disk changes.
  ui::TDBGrid* grid = PageControl1->ActivePageIndex() == 1 ? DBGrid2 : DBGrid1;
  for (int column = 1; column < grid->ColumnCount(); ++column) {
    const AnsiString current = Dbf1.IndexName();
    Dbf1.SetIndexName("");
    Dbf1.DeleteIndex(current);
    Dbf1.CloseIndexFile(current);
  }
  Dbf1.Refresh();
}

void TForm1::N19Click() { press::DisconnectPress(press::UsbBus); }

void TForm1::N22Click() {
  if (ui::Application) ui::Application->HelpContents();
}

void TForm1::ToolButton3Click() { N22Click(); }

void TForm1::N23Click() {
  if (Form4) Form4->ShowModal();
}

void TForm1::N24Click() {
  if (Form6) Form6->ShowModal();
}

// ---- the press link's voice ---------------------------------------------------------------------

void TForm1::SetStatusText(const AnsiString& text) { StatusBar1->SetPanelText(0, text); }

void TForm1::ShowMessage(const AnsiString& text) { ui::ShowMessage(text); }

}  // namespace app
