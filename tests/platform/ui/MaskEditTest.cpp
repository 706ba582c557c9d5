// The masked edit as the data export dialog uses it: the class library's masks in Qt's
// syntax, what typing puts in each place, the full-length Text with blanks for empty places,
// the blank character shown while editing, and literals kept or dropped by the mask.
#include <gtest/gtest.h>

#include <QTest>

#include "ui/MaskEdit.h"

using ui::TMaskEdit;

namespace {

TEST(MaskEdit, LibraryMasksTranslateToQtMasks) {
  const struct {
    const char* library;
    const char* qt;
  } cases[] = {
      {"!###;1;_", "###;_"},
      {"!99!;1", "00;_"},
      {"!99!;';_", "00;_"},
      {"00/00/0000;1;*", "99/99/9999;*"},
      {"LlAaCc", "AaNnXx;_"},
      {">ll<ll<>l", ">aa<aa!a;_"},
      {"\\9\\;0_0", "\\9\\;9 9;_"},
      {"N-0", "\\N-9;_"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMaskEdit::QtInputMask(QString::fromUtf8(c.library)), QString::fromUtf8(c.qt)) << c.library;
}

// Typing into a fresh control of each of the dialog's masks.
TEST(MaskEdit, TypingFillsPlacesThatTakeTheCharacter) {
  const struct {
    const char* mask;
    const char* typed;
    const char* text;      // Text afterwards
    const char* editText;  // what the control shows
  } cases[] = {
      {"!###;1;_", "", "   ", "___"},
      {"!###;1;_", "-5", "-5 ", "-5_"},
      {"!###;1;_", "+12", "+12", "+12"},
      {"!###;1;_", "1x2", "12 ", "12_"},
      {"!###;1;_", "1234", "123", "123"},
      {"!99!;1", "7", "7 ", "7_"},
      {"!99!;1", "-7", "7 ", "7_"},  // no sign in a digit place
      {"!99!;';_", "42", "42", "42"},
      {"!99!;';_", "a", "  ", "__"},
  };
  for (const auto& c : cases) {
    TMaskEdit edit;
    edit.SetEditMask(c.mask);
    edit.SetText("   ");
    edit.setFocus();
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, QString::fromUtf8(c.typed));
    EXPECT_EQ(edit.Text(), c.text) << c.mask << " typed " << c.typed;
    EXPECT_EQ(edit.EditText(), c.editText) << c.mask << " typed " << c.typed;
  }
}

TEST(MaskEdit, TextKeepsEachCharacterInItsPlace) {
  TMaskEdit edit;
  edit.SetEditMask("!###;1;_");
  edit.SetText(" 5");
  EXPECT_EQ(edit.Text(), " 5 ");
  EXPECT_EQ(edit.EditText(), "_5_");
  edit.SetText("1 3");
  EXPECT_EQ(edit.Text(), "1 3");
  edit.SetText("9x-");  // a letter has no place: that place stays empty
  EXPECT_EQ(edit.Text(), "9 -");
  // Deleting a character empties its place; the others stay where they are.
  edit.SetText("123");
  edit.setFocus();
  edit.setCursorPosition(1);
  QTest::keyClick(&edit, Qt::Key_Delete);
  EXPECT_EQ(edit.Text(), "1 3");
}

TEST(MaskEdit, LiteralsStayInTheEditTextAndLeaveTextWhenTheMaskDropsThem) {
  TMaskEdit kept;
  kept.SetEditMask("00/00;1;_");
  kept.SetText("12/34");
  EXPECT_EQ(kept.Text(), "12/34");
  EXPECT_EQ(kept.EditText(), "12/34");

  TMaskEdit dropped;
  dropped.SetEditMask("00/00;0;*");
  dropped.SetText("1234");
  EXPECT_EQ(dropped.Text(), "1234");
  EXPECT_EQ(dropped.EditText(), "12/34");
  dropped.SetText("1");
  EXPECT_EQ(dropped.Text(), "1   ");
  EXPECT_EQ(dropped.EditText(), "1*/**");
}

TEST(MaskEdit, WithoutAMaskItIsAPlainEditWithALengthLimit) {
  TMaskEdit edit;
  edit.SetMaxLength(3);
  edit.setFocus();
  QTest::keyClicks(&edit, "abcde");
  EXPECT_EQ(edit.Text(), "abc");
  // A mask set and taken away again leaves the limit in force.
  edit.SetEditMask("!99!;1");
  edit.SetEditMask("");
  edit.clear();
  QTest::keyClicks(&edit, "vwxyz");
  EXPECT_EQ(edit.Text(), "vwx");
}

}  // namespace
