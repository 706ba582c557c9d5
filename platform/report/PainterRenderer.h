// The QPainter renderer of prepared pages: the preview draws with it, and so do printing and
// the PDF output. It draws in tenths of a unit, so fonts get whole pixel sizes at any scale.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "report/ReportTypes.h"

class QPainter;
class QPrinter;

namespace report {

inline constexpr double kDrawPerUnit = 10;  // drawing coordinates per template unit

// Windows-1251 text of a prepared report -> QString.
QString ToQString(const AnsiString& text);

// The font of a cell style in drawing coordinates.
QFont CellFont(const FontStyle& style);

// The lines a cell shows: its text broken at word boundaries so that each line fits
// `innerWidth` drawing units (a word wider than that is broken between letters); explicit
// line breaks are kept. Without wrapping, only the explicit breaks.
QStringList WrapCellText(const QString& text, const QFont& font, double innerWidth, bool wrap);

// Draws page `pageIndex` so that the whole paper fills `target` (painter coordinates).
void RenderPage(QPainter& painter, const PreparedReport& report, int pageIndex, const QRectF& target);

// Every page on the printer, which gets the report's paper and orientation and no margins
// (positions already count from the paper's edge). False when the printer would not start.
bool PrintReport(const PreparedReport& report, QPrinter& printer);

// The report as a PDF file, through QPrinter's PDF output.
bool WritePdf(const PreparedReport& report, const QString& path);

// Prints on the system's default printer, `copies` copies, no dialog. With no printer installed
// it does nothing and says nothing. Returns whether anything was printed.
bool PrintOnDefaultPrinter(const PreparedReport& report, int copies = 1);

}  // namespace report
