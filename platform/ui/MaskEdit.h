// TMaskEdit: the class library's masked edit over QLineEdit. The edit mask "mask;save;blank"
// is translated once into Qt's input mask; the control's Text keeps every place where it
// stands, an empty place reading back as a blank, so a text always has the mask's length.
//
// Mask characters: 0 digit (required), 9 digit, # digit or sign, L letter (required),
// l letter, A letter or digit (required), a letter or digit, C any character (required),
// c any character; > upper case, < lower case, <> neither; \ makes the next character a
// literal; _ a blank literal; ! is accepted (each character keeps its place either way);
// every other character is a literal. The second field '0' keeps literals out of Text; the
// third field is the blank character shown in empty places while editing ('_' by default).
// Required places are not enforced when the control loses focus.
#pragma once

#include <QLineEdit>
#include <QString>
#include <vector>

#include "rtl/AnsiString.h"

namespace ui {

// A parsed edit mask: one entry per character position of the edit text.
struct EditMaskLayout {
  struct Position {
    bool literal = false;
    QChar literalChar;   // literal positions
    QChar placeholder;   // the class library's mask character of a place ('9', '#', ...)
  };
  std::vector<Position> positions;
  bool saveLiterals = true;
  QChar blank = QLatin1Char('_');
  QString qtInputMask;  // the same mask in Qt's syntax, with the blank character

  // Parses "!###;1;_"; an empty mask gives an empty layout (a plain edit).
  static EditMaskLayout Parse(const QString& editMask);
  bool Empty() const { return positions.empty(); }
  // Whether ch may stand in the place at index (a place, not a literal).
  bool Accepts(std::size_t index, QChar ch) const;
};

class TMaskEdit : public QLineEdit {
  Q_OBJECT
  // For the forms' .ui files: editMask is the class library's mask, text its Text.
  Q_PROPERTY(QString editMask READ editMask WRITE setEditMask)
  Q_PROPERTY(QString text READ text WRITE setText)

 public:
  explicit TMaskEdit(QWidget* parent = nullptr);

  // The class library's mask in Qt's input-mask syntax ("!###;1;_" -> "###;_"; "" -> "").
  static QString QtInputMask(const QString& libraryMask);

  void SetEditMask(const AnsiString& mask);
  AnsiString EditMask() const;
  // What the control shows while edited: the blank character in every empty place.
  AnsiString EditText() const;
  // The value: full length, empty places as blanks, literals unless the mask drops them.
  AnsiString Text() const;
  // Places the characters of text position by position (over places only when the mask
  // drops literals); a blank or a character the place does not take leaves it empty.
  void SetText(const AnsiString& text);
  // Without a mask: the longest text the user can type (0: no limit).
  void SetMaxLength(int length);
  int MaxLength() const { return maxLength_; }

  // Qt-named forms of the same (QString in and out), used by the .ui files. They hide
  // QLineEdit's text()/setText(): call them through a TMaskEdit.
  QString editMask() const { return editMask_; }
  void setEditMask(const QString& mask);
  QString text() const;
  void setText(const QString& text);

 private:
  QString editMask_;
  EditMaskLayout layout_;
  int maxLength_ = 0;
};

}  // namespace ui
