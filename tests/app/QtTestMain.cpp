// GoogleTest main for the windows' tests: a QApplication on the offscreen platform, the
// compiled-in resources and the table engine's message texts.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/Resources.h"
#include "dbf/Dbf_str.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  app::InitResources();
  dbf::InitializeDbfStrings();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
