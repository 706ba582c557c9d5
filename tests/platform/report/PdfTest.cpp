// Page geometry of a prepared report drawn by the QPainter renderer into a PDF, read back
// with poppler's pdfinfo and pdftotext: A4 landscape, the title on page 1 only, the headings
// on every page, "Стр. 1 из N" ending at the right margin, a long comment wrapped in its cell.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QFontMetricsF>
#include <QTemporaryDir>

#include "ReportTestSupport.h"
#include "report/PainterRenderer.h"
#include "report/ReportEngine.h"

namespace report {
namespace {

using test::AddArchiveRow;
using test::RunTool;

struct Word {
  double xMin, yMin, xMax, yMax;
  QString text;
};

// The words of one page with their boxes in points (pdftotext -bbox).
std::vector<Word> WordsOfPage(const QString& pdf, int page) {
  QString out;
  EXPECT_EQ(RunTool(KLV_PDFTOTEXT, {"-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"}, &out), 0);
  std::vector<Word> words;
  QRegularExpression re(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = re.globalMatch(out); it.hasNext();) {
    auto m = it.next();
    words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).toDouble(), m.captured(5)});
  }
  return words;
}

double PtOfUnits(double units) { return units / kUnitsPerMm / 25.4 * 72.0; }

TEST(Pdf, PagesOfTheMainArchiveReport) {
  MemoryDataSet t = test::ArchiveTable();
  const AnsiString comment("Образец разрушился по диагонали, на гранях видны раковины и трещины"_a);
  for (int i = 1; i <= 35; ++i) AddArchiveRow(t, i, "1", i == 1 ? comment : AnsiString());
  PreparedReport r;
  ASSERT_EQ(Prepare(LoadBuiltInTemplate("main_archive"), &t, nullptr, r, ','), PrepareStatus::Ready);
  ASSERT_EQ(r.pages.size(), 3u);
  QTemporaryDir dir;
  QString pdf = dir.filePath("report.pdf");
  ASSERT_TRUE(WritePdf(r, pdf));

  QString info;
  ASSERT_EQ(RunTool(KLV_PDFINFO, {pdf}, &info), 0) << "pdfinfo (poppler-utils) is needed";
  EXPECT_TRUE(info.contains(QRegularExpression(R"(Pages:\s+3\b)"))) << info.toStdString();
  QRegularExpression size(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)");
  auto m = size.match(info);
  ASSERT_TRUE(m.hasMatch()) << info.toStdString();
  EXPECT_NEAR(m.captured(1).toDouble(), 841.89, 1.0);  // 297 mm across: landscape
  EXPECT_NEAR(m.captured(2).toDouble(), 595.28, 1.0);

  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    std::vector<Word> words = WordsOfPage(pdf, page);
    auto count = [&](const QString& w) {
      return std::count_if(words.begin(), words.end(), [&](const Word& x) { return x.text == w; });
    };
    EXPECT_EQ(count("КЛВ-ВР7"), page == 1 ? 1 : 0);
    EXPECT_EQ(count("Основной"), page == 1 ? 1 : 0);
    for (const char* heading : {"Серия", "Дата/Время", "Материал", "Испытание", "Примеч."})
      EXPECT_EQ(count(QString::fromUtf8(heading)), 1) << heading;
    // the page line: its last word ends at the right margin, in the footer band
    auto last = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "3"; });
    auto from = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == QStringLiteral("из"); });
    ASSERT_NE(from, words.end());
    auto stranica = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == QStringLiteral("Стр."); });
    ASSERT_NE(stranica, words.end());
    const Word* total = nullptr;
    for (const Word& w : words)
      if (w.text == "3" && std::abs(w.yMin - from->yMin) < 2 && w.xMin > from->xMax) total = &w;
    ASSERT_TRUE(total);
    (void)last;
    EXPECT_NEAR(total->xMax, PtOfUnits(1046 - 2), 3.0);  // the cell ends at 1046, its inner gap is 2
    EXPECT_GT(from->yMin, PtOfUnits(711) - 2);
    EXPECT_LT(from->yMax, PtOfUnits(731) + 2);
    if (page == 1) {
      auto pageNo = std::find_if(words.begin(), words.end(), [&](const Word& w) {
        return w.text == "1" && std::abs(w.yMin - from->yMin) < 2 && w.xMax < from->xMin && w.xMin > stranica->xMax;
      });
      EXPECT_NE(pageNo, words.end()) << "Стр. 1 из 3";
    }
  }

  // The comment of row 1 (cell x 886..1045, y 186..222) takes several lines inside its cell.
  std::vector<Word> words = WordsOfPage(pdf, 1);
  std::vector<double> lineTops;
  for (const Word& w : words) {
    if (w.xMin < PtOfUnits(886) || w.xMax > PtOfUnits(1045) + 1 || w.yMin < PtOfUnits(186) - 1 ||
        w.yMin > PtOfUnits(222))
      continue;
    EXPECT_LE(w.yMax, PtOfUnits(222) + 1) << w.text.toStdString();
    if (std::none_of(lineTops.begin(), lineTops.end(), [&](double y) { return std::abs(y - w.yMin) < 1; }))
      lineTops.push_back(w.yMin);
  }
  EXPECT_GE(lineTops.size(), 2u);
}

TEST(Pdf, WrappingBreaksAtWordsAndInsideOverlongWords) {
  QFont f = CellFont(FontStyle{});
  const double inner = (159 - 4) * kDrawPerUnit;
  QStringList lines = WrapCellText(QStringLiteral("раз два три четыре пять шесть семь восемь девять десять одиннадцать"), f, inner, true);
  EXPECT_GE(lines.size(), 2);
  QFontMetricsF fm(f);
  for (const QString& l : lines) EXPECT_LE(fm.horizontalAdvance(l), inner) << l.toStdString();
  EXPECT_EQ(lines.join(' '), QStringLiteral("раз два три четыре пять шесть семь восемь девять десять одиннадцать"));
  QStringList broken = WrapCellText(QString(60, QChar(u'Ж')), f, inner, true);
  EXPECT_GE(broken.size(), 2);
  EXPECT_EQ(broken.join(QString()), QString(60, QChar(u'Ж')));
  EXPECT_EQ(WrapCellText(QStringLiteral("a b"), f, 1, false), QStringList{"a b"});
}

// The PDF goes to exactly the named file, whatever the name holds; a name whose folder does
// not exist gives false and no file.
TEST(Pdf, WrittenToExactlyTheNamedFile) {
  MemoryDataSet t = test::ArchiveTable();
  AddArchiveRow(t, 1, "1");
  PreparedReport r;
  ASSERT_EQ(Prepare(LoadBuiltInTemplate("main_archive"), &t, nullptr, r, ','), PrepareStatus::Ready);
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Архив 2025:1")));
  for (const char* name : {"Архив 2025:1/отчёт \"q\" -1.pdf", "-lead:2.pdf"}) {
    SCOPED_TRACE(name);
    const QString pdf = dir.filePath(QString::fromUtf8(name));
    ASSERT_TRUE(WritePdf(r, pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF-"));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("-lead:2.pdf"), QStringLiteral("Архив 2025:1")}));
  EXPECT_FALSE(WritePdf(r, dir.filePath(QStringLiteral("нет/отчёт.pdf"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("нет"))));
}

}  // namespace
}  // namespace report
