// WinMain: splash shown modally until its timer closes it, then help file and title, the
// windows in their order (TForm1 first, so it becomes the main window), the message loop.
// An Exception reaching here is shown in the exception box; anything else is shown as an
// Exception with an empty message. Either way the program returns 0.
#include "app/Klv.h"

#include "app/ReceiveDialog.h"
#include "app/MainWindow.h"
#include "app/ChartWindow.h"
#include "app/AboutBox.h"
#include "app/Splash.h"
#include "app/ExportDialog.h"
#include "rtl/SysUtils.h"
#include "ui/Application.h"

namespace app {

int WinMain() {
  ui::TApplication& application = *ui::Application;
  try {
    try {
      application.Initialize();
      Form5 = new TForm5();
      Form5->ShowModal();
      delete Form5;
      Form5 = nullptr;
      application.SetHelpFile("klv.HLP");
      application.SetTitle(AnsiString("КЛВ-ВР7"_a));
      application.CreateForm(Form1);
      application.CreateForm(Form2);
      application.CreateForm(Form3);
      application.CreateForm(Form4);
      application.CreateForm(Form6);
      application.Run();
    } catch (const rtl::Exception&) {
      throw;
    } catch (...) {
      throw rtl::Exception(AnsiString());
    }
  } catch (const rtl::Exception& e) {
    delete Form5;
    Form5 = nullptr;
    application.ShowException(e.Message());
  }
  return 0;
}

}  // namespace app
