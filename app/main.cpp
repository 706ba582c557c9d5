// The executable: the Qt application and the class library's application object, the
// units' start-up work, the entry, the units' exit work.
#include <QApplication>
#include <QIcon>

#include "app/Klv.h"
#include "app/Resources.h"
#include "app/Units.h"
#include "ui/Application.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("klv"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KLV_VERSION));
  app::InitResources();
  ui::TApplication::InstallRussianQtTexts();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/klv.svg")));
  app::InitializeUnits();
  int code = 0;
  {
    ui::TApplication application;
    code = app::WinMain();
  }
  app::FinalizeUnits();
  return code;
}
