// The main window over a one-row archive table made by the test, with scripted dialogs: the
// stage on which the chart window and the data export dialog read "the current row".
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

#include "app/MainWindow.h"
#include "rtl/AnsiString.h"
#include "ui/Application.h"
#include "ui/ScriptedInteraction.h"

namespace testing_chart {

// One field of the row: a number (set as float) or a text (set as text, Windows-1251).
struct Value {
  const char* Field;
  std::optional<double> Number;
  AnsiString Text;
  Value(const char* field, double number) : Field(field), Number(number) {}
  Value(const char* field, std::string_view text) : Field(field), Text(text) {}
};

// Creates an archive table at path holding one row (TYP "1" plus the values given).
void MakeOneRowTable(const QString& path, const std::vector<Value>& values);
// An archive table with no rows.
void MakeEmptyTable(const QString& path);

class MainWindowStage : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  ui::TApplication application;
  ui::ScriptedInteraction script;
  std::unique_ptr<app::TForm1> form1;

  void SetUp() override;
  void TearDown() override;
  QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  // Makes the table and opens it in the main window, its row current.
  void OpenRow(const std::vector<Value>& values, const char* name = "row.db");
  // The texts of the exception boxes and message boxes shown so far.
  std::vector<QString> Boxes() const;
};

}  // namespace testing_chart
