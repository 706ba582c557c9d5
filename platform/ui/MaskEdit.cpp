// Masks of the class library mapped onto Qt's input masks. Qt does the typing (which
// character a place takes, the blank character in empty places, overwriting); this file
// keeps the layout of places and literals so that Text and SetText work position by
// position, as the class library's Text does.
#include "ui/MaskEdit.h"

#include <QStringList>

#include "ui/Text.h"

namespace ui {

namespace {

// Qt's own mask letters, escaped when the class library's mask uses them as literals.
const QString kQtMaskLetters = QStringLiteral("AaNnXx90Dd#HhBb><!{}[];\\");

// Splits the mask at its field separators (a ';' not escaped by '\').
QStringList SplitFields(const QString& editMask) {
  QStringList fields;
  QString current;
  for (qsizetype i = 0; i < editMask.size(); ++i) {
    const QChar c = editMask[i];
    if (c == QLatin1Char('\\') && i + 1 < editMask.size()) {
      current += c;
      current += editMask[++i];
    } else if (c == QLatin1Char(';') && fields.size() < 2) {
      fields << current;
      current.clear();
    } else {
      current += c;
    }
  }
  fields << current;
  return fields;
}

}  // namespace

EditMaskLayout EditMaskLayout::Parse(const QString& editMask) {
  EditMaskLayout layout;
  const QStringList fields = SplitFields(editMask);
  const QString& mask = fields.value(0);
  if (mask.isEmpty()) return layout;
  if (fields.size() > 1 && !fields[1].isEmpty()) layout.saveLiterals = fields[1][0] != QLatin1Char('0');
  if (fields.size() > 2 && !fields[2].isEmpty()) layout.blank = fields[2][0];

  QString qt;
  auto place = [&](char libraryChar, char qtChar) {
    layout.positions.push_back({false, QChar(), QLatin1Char(libraryChar)});
    qt += QLatin1Char(qtChar);
  };
  auto literal = [&](QChar c) {
    layout.positions.push_back({true, c, QChar()});
    if (kQtMaskLetters.contains(c)) qt += QLatin1Char('\\');
    qt += c;
  };
  for (qsizetype i = 0; i < mask.size(); ++i) {
    const QChar c = mask[i];
    switch (c.unicode()) {
      case '!': break;  // each character keeps its place: nothing to translate
      case '\\':
        if (i + 1 < mask.size()) literal(mask[++i]);
        break;
      case '>':
        if (i + 1 < mask.size() && mask[i + 1] == QLatin1Char('<')) {
          qt += QLatin1Char('!');
          ++i;
        } else {
          qt += c;
        }
        break;
      case '<':
        if (i + 1 < mask.size() && mask[i + 1] == QLatin1Char('>')) {
          qt += QLatin1Char('!');
          ++i;
        } else {
          qt += c;
        }
        break;
      case 'L': place('L', 'A'); break;
      case 'l': place('l', 'a'); break;
      case 'A': place('A', 'N'); break;
      case 'a': place('a', 'n'); break;
      case 'C': place('C', 'X'); break;
      case 'c': place('c', 'x'); break;
      case '0': place('0', '9'); break;
      case '9': place('9', '0'); break;
      case '#': place('#', '#'); break;
      case '_': literal(QLatin1Char(' ')); break;
      default: literal(c); break;
    }
  }
  layout.qtInputMask = qt + QLatin1Char(';') + layout.blank;
  return layout;
}

bool EditMaskLayout::Accepts(std::size_t index, QChar ch) const {
  if (index >= positions.size() || positions[index].literal) return false;
  switch (positions[index].placeholder.unicode()) {
    case '0':
    case '9': return ch.isDigit();
    case '#': return ch.isDigit() || ch == QLatin1Char('+') || ch == QLatin1Char('-');
    case 'L':
    case 'l': return ch.isLetter();
    case 'A':
    case 'a': return ch.isLetterOrNumber();
    default: return ch != blank && ch.isPrint();
  }
}

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {}

QString TMaskEdit::QtInputMask(const QString& libraryMask) {
  const EditMaskLayout layout = EditMaskLayout::Parse(libraryMask);
  return layout.Empty() ? QString() : layout.qtInputMask;
}

void TMaskEdit::setEditMask(const QString& mask) {
  editMask_ = mask;
  layout_ = EditMaskLayout::Parse(mask);
  setInputMask(layout_.Empty() ? QString() : layout_.qtInputMask);
  if (layout_.Empty()) QLineEdit::setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void TMaskEdit::SetEditMask(const AnsiString& mask) { setEditMask(ToQString(mask)); }

AnsiString TMaskEdit::EditMask() const { return ToAnsi(editMask_); }

AnsiString TMaskEdit::EditText() const { return ToAnsi(displayText()); }

QString TMaskEdit::text() const {
  if (layout_.Empty()) return QLineEdit::text();
  const QString shown = displayText();
  QString out;
  for (std::size_t i = 0; i < layout_.positions.size(); ++i) {
    const auto& p = layout_.positions[i];
    const QChar c = qsizetype(i) < shown.size() ? shown[qsizetype(i)] : layout_.blank;
    if (p.literal) {
      if (layout_.saveLiterals) out += p.literalChar;
    } else {
      out += c == layout_.blank ? QLatin1Char(' ') : c;
    }
  }
  return out;
}

void TMaskEdit::setText(const QString& text) {
  if (layout_.Empty()) {
    QLineEdit::setText(text);
    return;
  }
  // The edit text, place by place: the character given for the place when the place takes
  // it, else the blank character.
  QString shown;
  qsizetype from = 0;
  for (std::size_t i = 0; i < layout_.positions.size(); ++i) {
    const auto& p = layout_.positions[i];
    if (p.literal) {
      shown += p.literalChar;
      if (layout_.saveLiterals) ++from;
      continue;
    }
    const QChar c = from < text.size() ? text[from] : QLatin1Char(' ');
    ++from;
    shown += layout_.Accepts(i, c) ? c : layout_.blank;
  }
  QLineEdit::setText(shown);
}

AnsiString TMaskEdit::Text() const { return ToAnsi(text()); }

void TMaskEdit::SetText(const AnsiString& text) { setText(ToQString(text)); }

void TMaskEdit::SetMaxLength(int length) {
  maxLength_ = length;
  if (layout_.Empty()) QLineEdit::setMaxLength(length > 0 ? length : 32767);
}

}  // namespace ui
