// Preparation: the pages of the archive reports, the value rules of each template's cells
// (empty, rounded and over-long values), the two walks, cancelling and failing.
#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "report/ReportEngine.h"

namespace report {
namespace {

using test::AddArchiveRow;
using test::ArchiveTable;
using test::U;

struct Prepared {
  PreparedReport report;
  PrepareStatus status;
};

// The last argument is the decimal separator, which is why the expected texts read "12,346". An
// exception from Prepare passes straight through to the test.
Prepared PrepareWith(const char* name, ReportDataSet& data, ProgressSink* progress = nullptr) {
  Prepared p;
  p.status = Prepare(LoadBuiltInTemplate(name), &data, progress, p.report, ',');
  return p;
}

// The boxes of a page whose y is `y`.
std::vector<const Box*> Row(const PreparedPage& page, int y) {
  // The pointers lead into the page's own boxes, in their order there, and hold only as long as
  // the page does.
  std::vector<const Box*> out;
  for (const Box& b : page.boxes)
    if (b.y == y) out.push_back(&b);
  return out;
}

// Both coordinates must match exactly, and nullptr means no box starts there. Tests rely on that
// to show that a row is absent, so check the result before reading from it.
const Box* Cell(const PreparedPage& page, int y, int x) {
  for (const Box& b : page.boxes)
    if (b.y == y && b.x == x) return &b;
  return nullptr;
}

TEST(Prepare, PagesHoldTitleOnceHeadingsAlwaysAndFooterAtTheBottom) {
  MemoryDataSet t = ArchiveTable();
  for (int i = 1; i <= 40; ++i) AddArchiveRow(t, i, "1");
  Prepared p = PrepareWith("main_archive", t);
  ASSERT_EQ(p.status, PrepareStatus::Ready);
  // page 1: title 72..136, headings 136..186, rows from 186 while above the footer (711):
  // 14 rows; the next pages: headings 72..122, 16 rows; 40 rows = 14 + 16 + 10.
  ASSERT_EQ(p.report.pages.size(), 3u);
  // Each pair is the y of the first data row and the number of rows that fit above 711 at 36 units
  // each: (711 - 186) / 36 gives 14, (711 - 122) / 36 gives 16.
  const int rowsFirst[] = {186, 14}, rowsNext[] = {122, 16};
  std::size_t dataRows = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const PreparedPage& page = p.report.pages[i];
    QStringList texts = test::Texts(page);
    EXPECT_EQ(texts.count(QStringLiteral("Основной Архив")), i == 0 ? 1 : 0);
    EXPECT_EQ(texts.count(QStringLiteral("КЛВ-ВР7")), i == 0 ? 1 : 0);
    // The heading texts start 3 units below the top of their band, at 139 on the first page and at
    // 75 on the others.
    int headY = i == 0 ? 72 + 64 + 3 : 72 + 3;
    ASSERT_EQ(Row(page, headY).size(), 13u) << "headings on page " << i + 1;
    EXPECT_EQ(U(Row(page, headY)[0]->text), QStringLiteral("Серия"));
    const Box* footer = Cell(page, 711, 844);
    ASSERT_TRUE(footer);
    // Page 1 already names the total of 3, so the number of pages must be known before its footer
    // text is made.
    EXPECT_EQ(U(footer->text), QStringLiteral("Стр. %1 из 3").arg(i + 1));
    EXPECT_EQ(footer->x + footer->width, 1046);
    int first = i == 0 ? rowsFirst[0] : rowsNext[0];
    int expected = i == 0 ? rowsFirst[1] : i == 1 ? rowsNext[1] : 10;
    for (int r = 0; r < expected; ++r) {
      auto cells = Row(page, first + 36 * r);
      ASSERT_EQ(cells.size(), 13u) << "page " << i + 1 << " row " << r;
      for (const Box* b : cells) EXPECT_EQ(b->height, 36);
      EXPECT_LE(first + 36 * (r + 1), 711);
      ++dataRows;
    }
    // Page 1's rows end at 186 + 36 * 14 = 690. That is still above the footer, but a 15th row
    // would reach 726, so nothing may start at 690.
    EXPECT_TRUE(Row(page, first + 36 * expected).empty());
  }
  EXPECT_EQ(dataRows, 40u);
  // rows in table order: N of the first row of page 2 is 15
  EXPECT_EQ(U(Cell(p.report.pages[1], 122, 86)->text), QStringLiteral("15"));
}

TEST(Prepare, TheCellsFollowTheValueRulesOfEachTemplate) {
  MemoryDataSet t = ArchiveTable();
  AddArchiveRow(t, 7, "1");  // W1 empty, as in every main-archive row
  t.Set("K", FieldValue::Null(false));
  // A column is identified by its left edge, and the same field can sit elsewhere in the other
  // template: 12,346 is at 646 in one and at 577 in the other. The rules differ as well: 150,500
  // against 150,50, and an empty W1 prints as 0,000 while an empty K prints nothing.
  const struct {
    const char* report;
    int x;
    const char* text;
  } cases[] = {
      {"main_archive", 86, "7"},         {"additional_archive", 86, "7"},
      {"main_archive", 646, "12,346"},   {"additional_archive", 577, "12,346"},
      {"main_archive", 828, "150,500"},  {"additional_archive", 759, "150,50"},
      {"additional_archive", 818, "0,000"},  // the empty W1
      {"main_archive", 753, ""},         {"additional_archive", 684, ""},  // the empty K
      {"main_archive", 704, "0,95"},     {"main_archive", 26, "3"},
      {"additional_archive", 26, "3"},   {"main_archive", 589, "250,7"},
      {"main_archive", 424, "Куб"},      {"additional_archive", 424, "100x100x100"},
  };
  for (const auto& c : cases) {
    Prepared p = PrepareWith(c.report, t);
    const Box* b = Cell(p.report.pages.at(0), 186, c.x);
    ASSERT_TRUE(b) << c.report << " x " << c.x;
    EXPECT_EQ(U(b->text), QString::fromUtf8(c.text)) << c.report << " x " << c.x;
  }
}

TEST(Prepare, ALongCommentStaysInItsFixedRow) {
  MemoryDataSet t = ArchiveTable();
  const AnsiString comment(
      "Образец разрушился по диагонали, на гранях видны раковины и трещины; повторить испытание на следующей неделе"_a);
  AddArchiveRow(t, 1, "1", comment);
  AddArchiveRow(t, 2, "1");
  Prepared p = PrepareWith("main_archive", t);
  const Box* c = Cell(p.report.pages[0], 186, 886);
  ASSERT_TRUE(c);
  // The text is kept at full length and the box does not grow. The row height is what the page
  // breaks are worked out from, so a taller row would upset them.
  EXPECT_EQ(c->text, comment);
  EXPECT_EQ(c->height, 36);
  EXPECT_EQ(c->width, 159);
  EXPECT_TRUE(p.report.styles[c->style].wrap);
  EXPECT_TRUE(Cell(p.report.pages[0], 186 + 36, 886));  // the next row starts 36 units lower
}

TEST(Prepare, WalksTwiceUnderTheFilterAndLeavesTheCursorOnTheLastRow) {
  MemoryDataSet t = ArchiveTable();
  // Odd numbers go to archive "1" and even ones to "2"; row 99 belongs to neither, so the filter
  // has something to leave out at the end of the table as well.
  for (int i = 1; i <= 6; ++i) AddArchiveRow(t, i, i % 2 ? "1" : "2");
  AddArchiveRow(t, 99, "3");
  test::FilterArchive(t, 2);
  Prepared p = PrepareWith("additional_archive", t);
  EXPECT_EQ(t.Walks(), 2);
  // The index counts from 0 over the whole table, not just the filtered rows: the record with N =
  // 6 is at 5, and 99 behind it at 6 is not where the cursor stops.
  EXPECT_EQ(t.CurrentRow(), 5);  // the last row of the additional archive
  QStringList ns;
  for (const Box* b : {Cell(p.report.pages[0], 186, 86), Cell(p.report.pages[0], 222, 86), Cell(p.report.pages[0], 258, 86)})
    ns << U(b->text);
  EXPECT_EQ(ns, (QStringList{"2", "4", "6"}));
  // A fourth row would start at 186 + 3 * 36 = 294.
  EXPECT_FALSE(Cell(p.report.pages[0], 294, 86));
}

TEST(Prepare, AnEmptyTableGivesOnePage) {
  MemoryDataSet t = ArchiveTable();
  Prepared p = PrepareWith("main_archive", t);
  // The footer needs a page to stand on, so no rows still means one page, not none.
  ASSERT_EQ(p.report.pages.size(), 1u);
  EXPECT_TRUE(test::Texts(p.report.pages[0]).contains(QStringLiteral("Стр. 1 из 1")));
}

TEST(Prepare, CancelInEitherPassLeavesNoPages) {
  MemoryDataSet t = ArchiveTable();
  for (int i = 1; i <= 50; ++i) AddArchiveRow(t, i, "1");
  for (int pass : {1, 2}) {
    struct Cancel : ProgressSink {
      int pass;
      // Step answers false at one point only, row 20 of the chosen pass, well inside the 50 rows.
      // In the second pass the 14 rows of the first page are behind it by then, so finished pages
      // have to be dropped too.
      bool Step(int p, int, long row) override { return !(p == pass && row == 20); }
    } cancel;
    cancel.pass = pass;
    Prepared p = PrepareWith("main_archive", t, &cancel);
    EXPECT_EQ(p.status, PrepareStatus::Cancelled);
    EXPECT_TRUE(p.report.pages.empty());
  }
}

TEST(Prepare, AFieldThatIsNotThereFailsWithNoPages) {
  // The table has the field N alone, while the template asks for more.
  MemoryDataSet t({{"N", true}});
  t.AddRow({FieldValue::Number(1)});
  PreparedReport out;
  // The report starts with 3 pages so that the last check proves they are cleared even when
  // Prepare throws.
  out.pages.resize(3);
  EXPECT_THROW(Prepare(LoadBuiltInTemplate("main_archive"), &t, nullptr, out, ','), ReportError);
  EXPECT_TRUE(out.pages.empty());
}

TEST(Prepare, PageVariables) {
  // Only the two exact names are replaced. [PAGE] without its # and a bracket that never closes
  // stay as they are.
  EXPECT_EQ(ExpandPageVariables("[PAGE#]/[TOTALPAGES] [PAGE] [x", 3, 12), "3/12 [PAGE] [x");
}

}  // namespace
}  // namespace report
