// Drawing of prepared pages with QPainter, and the printer and PDF outputs built on it.
#include "report/PainterRenderer.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace report {

// Turns prepared boxes into QPainter calls. RenderPage scales a fixed drawing space onto any
// target, so text is measured and wrapped in the same coordinates whatever the output size.
// DrawBox paints each box from its style, using CellFont and WrapCellText for the text.
// PrintReport repeats this for the pages of a report, and both the PDF output and the default
// printer go through it after setting up their own QPrinter.
QString ToQString(const AnsiString& text) { return QString::fromStdString(rtl::Cp1251ToUtf8(text)); }

QFont CellFont(const FontStyle& style) {
  // At 10 drawing units per template unit, 8 pt is 10.16 units or 101.6 pixels, rounded to 102.
  // The lower bound of 1 is there because Qt rejects a pixel size of 0.
  QFont f(QString::fromStdString(style.family));
  // 1 pt = 25.4/72 mm = 1.27 units
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(style.sizePt * 25.4 / 72.0 * kUnitsPerMm * kDrawPerUnit))));
  f.setBold(style.bold);
  f.setItalic(style.italic);
  f.setStyleStrategy(QFont::PreferOutline);
  return f;
}

QStringList WrapCellText(const QString& text, const QFont& font, double innerWidth, bool wrap) {
  QStringList lines;
  QString normalised = text;
  // The pair must be replaced first; otherwise each "\r\n" would turn into two breaks and add an
  // empty line.
  normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList paragraphs = normalised.split(QLatin1Char('\n'));
  if (!wrap) return paragraphs;
  QFontMetricsF fm(font);
  for (const QString& para : paragraphs) {
    // Runs of spaces shrink to one in wrapped text, and leading spaces vanish. A paragraph without
    // words still yields an empty line, which keeps blank lines visible.
    const QStringList words = para.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
      lines << QString();
      continue;
    }
    QString line;
    for (QString word : words) {
      QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (fm.horizontalAdvance(candidate) <= innerWidth) {
        line = candidate;
        continue;
      }
      if (!line.isEmpty()) {
        lines << line;
        line.clear();
      }
      // A word wider than the cell is broken between letters.
      while (fm.horizontalAdvance(word) > innerWidth && word.size() > 1) {
        // Starts at 1 so that each pass removes a letter even if that letter alone is too wide;
        // otherwise the loop would not end. With letters 30 wide and a width of 100, a 10-letter
        // word gives pieces of 3, 3 and 3.
        int n = 1;
        while (n < word.size() && fm.horizontalAdvance(word.left(n + 1)) <= innerWidth) ++n;
        lines << word.left(n);
        word = word.mid(n);
      }
      // The remainder of a broken word stays open, so the next word can still join it on the same
      // line.
      line = word;
    }
    lines << line;
  }
  return lines;
}

namespace {

// Red is in the high byte: 0xFF8000 gives 255, 128, 0.
QColor Rgb(std::uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

void DrawBox(QPainter& p, const Box& box, const CellStyle& s) {
  const double k = kDrawPerUnit;
  QRectF cell(box.x * k, box.y * k, box.width * k, box.height * k);
  // Fill, text and frame are painted in this order so that the fill hides neither of the others.
  if (s.fill) p.fillRect(cell, Rgb(*s.fill));
  if (!box.text.empty()) {
    QFont font = CellFont(s.font);
    p.setFont(font);
    p.setPen(Rgb(s.font.color));
    QRectF inner = cell.adjusted(s.gapX * k, s.gapY * k, -s.gapX * k, -s.gapY * k);
    QStringList lines = WrapCellText(ToQString(box.text), font, inner.width(), s.wrap);
    QFontMetricsF fm(font);
    double lineHeight = fm.height();
    double step = lineHeight + s.lineSpacing * k;
    // n lines have n - 1 gaps: three lines of 150 with a spacing of 2 units take 450 + 40 = 490.
    // Centred in an inner height of 600, they start 55 below its top.
    double block = lines.size() * lineHeight + (lines.size() - 1) * s.lineSpacing * k;
    double top = inner.top();
    if (block < inner.height()) {
      if (s.vAlign == VAlign::Center) top += (inner.height() - block) / 2;
      else if (s.vAlign == VAlign::Bottom) top = inner.bottom() - block;
    }  // a block taller than the cell shows the whole lines that fit, from the first one
    int hFlag = s.hAlign == HAlign::Left ? Qt::AlignLeft : s.hAlign == HAlign::Right ? Qt::AlignRight : Qt::AlignHCenter;
    // Limits the clip to the text. Frame lines are centred on the cell's edge, so a clip still in
    // force would cut off their outer half.
    p.save();
    p.setClipRect(cell);
    for (int i = 0; i < lines.size(); ++i) {
      QRectF lineRect(inner.left(), top + i * step, inner.width(), lineHeight);
      // The first line is drawn even if it is too tall, and the clip trims it. Later lines are
      // measured against the cell, not the inner area, so they may run into the bottom gap.
      if (i > 0 && lineRect.bottom() > cell.bottom()) break;
      p.drawText(lineRect, hFlag | Qt::AlignTop | Qt::TextSingleLine, lines[i]);
    }
    p.restore();
  }
  if (s.frame.Any()) {
    QPen pen(Rgb(s.frame.color));
    pen.setWidthF(s.frame.width * k);
    // Square caps extend each line by half its width, which closes the corners where two sides
    // meet.
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    if (s.frame.top) p.drawLine(cell.topLeft(), cell.topRight());
    if (s.frame.bottom) p.drawLine(cell.bottomLeft(), cell.bottomRight());
    if (s.frame.left) p.drawLine(cell.topLeft(), cell.bottomLeft());
    if (s.frame.right) p.drawLine(cell.topRight(), cell.bottomRight());
  }
}

QPageLayout LayoutOf(const PageSetup& page) {
  // A custom size is passed with its shorter side as the width, because the layout does the
  // turning: 300 x 200 mm in landscape becomes 200 x 300 plus the Landscape flag.
  QPageSize size = page.paperCode == 9
                       ? QPageSize(QPageSize::A4)
                       : QPageSize(QSizeF(std::min(page.widthMm, page.heightMm), std::max(page.widthMm, page.heightMm)),
                                   QPageSize::Millimeter);
  return QPageLayout(size, page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

}  // namespace

void RenderPage(QPainter& painter, const PreparedReport& report, int pageIndex, const QRectF& target) {
  if (pageIndex < 0 || pageIndex >= static_cast<int>(report.pages.size())) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  // Moving before scaling keeps the offset in the target's own coordinates.
  painter.translate(target.topLeft());
  painter.scale(target.width() / (report.page.WidthUnits() * kDrawPerUnit),
                target.height() / (report.page.HeightUnits() * kDrawPerUnit));
  for (const Box& box : report.pages[pageIndex].boxes) DrawBox(painter, box, report.styles[box.style]);
  painter.restore();
}

bool PrintReport(const PreparedReport& report, QPrinter& printer) {
  printer.setFullPage(true);
  // Set before begin() so that the first page already has the right paper and orientation.
  printer.setPageLayout(LayoutOf(report.page));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QRectF paper = printer.paperRect(QPrinter::DevicePixel);
  // Only the paper's size is wanted, since drawing starts at the origin.
  paper.moveTo(0, 0);
  for (int i = 0; i < static_cast<int>(report.pages.size()); ++i) {
    // begin() has already opened the first page, so a new one is needed only between pages.
    if (i > 0) printer.newPage();
    RenderPage(painter, report, i, paper);
  }
  return painter.end();
}

bool WritePdf(const PreparedReport& report, const QString& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setCreator(QStringLiteral("klv report"));
  return PrintReport(report, printer);
}

bool PrintOnDefaultPrinter(const PreparedReport& report, int copies) {
  // Checked before a printer is opened, as starting a job without pages would still put out a
  // blank sheet.
  if (report.pages.empty()) return false;
  QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return false;  // no printer installed: nothing happens, nothing is said
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setCopyCount(copies < 1 ? 1 : copies);
  printer.setPrintRange(QPrinter::AllPages);
  return PrintReport(report, printer);
}

}  // namespace report
