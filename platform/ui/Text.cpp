// Windows-1251 <-> QString through the run-time library's code-page tables.
#include "ui/Text.h"

namespace ui {

QString ToQString(std::string_view ansi) {
  const std::string utf8 = rtl::Cp1251ToUtf8(ansi);
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

AnsiString ToAnsi(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return rtl::Utf8ToCp1251(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

}  // namespace ui
