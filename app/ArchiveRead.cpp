// "Считать архив" (TForm1::N2Click): connects the press, asks for the new archive file,
// downloads both archives in the receive dialog, then creates the table and imports every
// record. The existing file of the chosen name is replaced only after a complete transfer,
// because the table is created only when the receive dialog returned OK.
#include "app/ReceiveDialog.h"
#include "app/MainWindow.h"
#include "app/core/ArchiveImport.h"
#include "press/Usbbus.h"
#include "ui/Dialogs.h"
#include "ui/PageControl.h"
#include "ui/DBGrid.h"

namespace app {

void TForm1::N2Click() {
  // No transfer stands yet for this run of the command.
  DataReceived = 0;

  // The press link tells the user itself why no press is connected.
  press::ConnectPress(press::UsbBus);
  if (!press::UsbBus.Connected) return;

  // A press in bootloader mode can only take a firmware update.
  if (press::StatusWord & press::BootloaderMode) {
    ui::ShowMessage("В режиме загрузчика возможно только обновление ПО"_a);
    press::DisconnectPress(press::UsbBus);
    return;
  }

  // The save question comes at most once: the first close clears TableModified. After the
  // second close the table component is closed and DBGrid1 hidden in every case.
  if (TableOpen) CloseArchiveTable();
  CloseArchiveTable();

  // The dialog is set up completely: the Excel export uses it with other settings.
  SaveDialog1.FileName = "";
  SaveDialog1.FilterIndex = 1;
  SaveDialog1.DefaultExt = ".db";
  SaveDialog1.Filter = AnsiString("Файлы данных|*.db"_a);

  // The new table exists only after a complete transfer.
  if (SaveDialog1.Execute()) {
    if (Form2 && Form2->ShowModal() == ui::mrOk) CreateArchiveTable(SaveDialog1.FileName);
  }

  // The receive dialog sets DataReceived to 1 only on the way to its OK, so when it is 1 here
  // the table has just been created above and is open: the import fills that new table.
  if (DataReceived == 1) {
    const ArchiveImportResult appended = ArchiveImport(Dbf1);
    if (appended.MainAppended) {
      PageControl1->show();
      PageControl1->SetTabVisible(0, true);
      DBGrid1->show();
    }
    if (appended.AdditionalAppended) {
      PageControl1->show();
      PageControl1->SetTabVisible(1, true);
      DBGrid2->show();
    }
    SetTableCommandsEnabled(true);
    PageControl1->show();
    ShowArchiveTabs();
    return;
  }

  // Nothing was read or created.
  CloseArchiveTable();
  SetTableCommandsEnabled(false);
}

}  // namespace app
