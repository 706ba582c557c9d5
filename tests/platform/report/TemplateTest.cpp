// The built-in templates hold the pages of the two archive reports, and the reader refuses
// damaged template texts with the line named.
#include <gtest/gtest.h>

#include <QFile>

#include "report/ReportTemplate.h"
#include "rtl/AnsiString.h"

namespace report {
namespace {

// One expected table column, checked by ExpectTemplate against a pair of memos: the heading in the
// page header band and the data cell in the master data band. Both take x and width from here, so
// a heading cannot drift away from its data unnoticed. The texts are UTF-8; the template's own
// texts are converted from CP1251 before the comparison.
struct Column {
  const char* heading;
  const char* headingMemo;
  const char* dataMemo;
  const char* field;
  int x, width;
  // Spelled as ValueRuleName returns it, so "fixed:3" pins the number of decimals too.
  const char* rule;
};

// Entries stand in the order of the memos in their bands, because the two are matched by index;
// the memo numbers do not follow that order. A column starts where the one before it ends (26 + 60
// = 86), except the last: "L, мм" ends at 828 + 59 = 887, while "Примеч." starts at 886.
const Column kMain[] = {
    {"Серия", "Memo5", "Memo6", "NB_Type", 26, 60, "as-is"},
    {"N", "Memo1", "Memo2", "N", 86, 52, "as-is"},
    {"Дата/Время", "Memo3", "Memo4", "DATE", 138, 88, "as-is"},
    {"Материал", "Memo7", "Memo8", "RO1", 226, 111, "as-is"},
    {"Испытание", "Memo9", "Memo10", "RO3", 337, 87, "as-is"},
    {"Форма образца", "Memo11", "Memo12", "RO2", 424, 69, "as-is"},
    {"Размеры, мм", "Memo28", "Memo29", "RO4", 493, 96, "as-is"},
    {"Усилие P, кН", "Memo13", "Memo14", "S", 589, 57, "as-is"},
    {"Нагрузка R, Мпа", "Memo20", "Memo21", "R1", 646, 58, "fixed:3"},
    {"K", "Memo22", "Memo26", "V", 704, 49, "fixed:2"},
    {"V", "Memo24", "Memo25", "K", 753, 75, "as-is"},
    {"L, мм", "Memo23", "Memo27", "T", 828, 59, "fixed:3"},
    {"Примеч.", "Memo15", "Memo16", "COMMENT", 886, 159, "as-is"},
};
// There is no "Форма образца" here; Memo11 and Memo12 serve "A, Дж" instead and stand last but
// one. The columns meet without overlap up to 818 + 68 = 886. The rules of "Серия", "N" and "L,
// мм" differ from those in kMain.
const Column kAdditional[] = {
    {"Серия", "Memo5", "Memo6", "NB_Type", 26, 60, "whole"},
    {"N", "Memo1", "Memo2", "N", 86, 52, "at-most:2"},
    {"Дата/Время", "Memo3", "Memo4", "DATE", 138, 88, "as-is"},
    {"Материал", "Memo7", "Memo8", "RO1", 226, 111, "as-is"},
    {"Испытание", "Memo9", "Memo10", "RO3", 337, 87, "as-is"},
    {"Размеры, мм", "Memo28", "Memo29", "RO4", 424, 96, "as-is"},
    {"Усилие P, кН", "Memo13", "Memo14", "S", 520, 57, "as-is"},
    {"Нагрузка R, Мпа", "Memo20", "Memo21", "R1", 577, 58, "fixed:3"},
    {"K", "Memo22", "Memo26", "V", 635, 49, "fixed:2"},
    {"V", "Memo24", "Memo25", "K", 684, 75, "as-is"},
    {"L, мм", "Memo23", "Memo27", "T", 759, 59, "fixed:2"},
    {"A, Дж", "Memo11", "Memo12", "W1", 818, 68, "fixed:3"},
    {"Примеч.", "Memo15", "Memo16", "COMMENT", 886, 159, "as-is"},
};

// A failed ASSERT returns from this function only, which therefore has to be void, and the caller
// carries on. Both tests below call it as their last step, so nothing runs on a template that
// failed here.
void ExpectTemplate(const ReportTemplate& t, const char* title, const Column* cols, std::size_t n) {
  EXPECT_EQ(t.page.paperCode, 9);
  EXPECT_TRUE(t.page.landscape);
  EXPECT_DOUBLE_EQ(t.page.widthMm, 297.0);
  EXPECT_DOUBLE_EQ(t.page.heightMm, 210.0);
  EXPECT_EQ(t.page.margins, (Margins{25, 72, 25, 25}));
  EXPECT_EQ(t.passes, 2);
  // Fatal, because the code below indexes the bands up to number 3.
  ASSERT_EQ(t.bands.size(), 4u);
  const BandKind order[] = {BandKind::ReportTitle, BandKind::PageHeader, BandKind::MasterData, BandKind::PageFooter};
  // The memos checked below fit these heights: a heading at y 3 with height 46 ends at 49 of 50,
  // and a data cell fills all 36.
  const int heights[] = {64, 50, 36, 20};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.bands[i].kind, order[i]);
    EXPECT_EQ(t.bands[i].height, heights[i]);
  }
  EXPECT_EQ(t.bands[2].dataSet, "frDBDataSet1");

  // at() throws when the band has no such memo, which fails the test instead of reading past the
  // end.
  const auto& title17 = t.bands[0].memos.at(0);
  EXPECT_EQ(title17.name, "Memo17");
  EXPECT_EQ(rtl::Cp1251ToUtf8(title17.text), "КЛВ-ВР7");
  EXPECT_EQ((std::array{title17.x, title17.y, title17.width, title17.height}), (std::array{25, 0, 205, 64}));
  EXPECT_EQ(title17.style.font.sizePt, 16);
  EXPECT_TRUE(title17.style.font.bold);
  EXPECT_EQ(title17.style.hAlign, HAlign::Left);
  EXPECT_EQ(title17.style.vAlign, VAlign::Top);
  const auto& title18 = t.bands[0].memos.at(1);
  EXPECT_EQ(rtl::Cp1251ToUtf8(title18.text), title);
  EXPECT_EQ((std::array{title18.x, title18.width, title18.height}), (std::array{392, 287, 64}));
  EXPECT_EQ(title18.style.font.sizePt, 14);
  EXPECT_EQ(title18.style.hAlign, HAlign::Center);
  EXPECT_EQ(title18.style.vAlign, VAlign::Center);
  const auto& footer = t.bands[3].memos.at(0);
  // The template holds the placeholders unresolved; the numbers take their place in a prepared
  // report, as in "Стр. 1 из 2".
  EXPECT_EQ(rtl::Cp1251ToUtf8(footer.text), "Стр. [PAGE#] из [TOTALPAGES]");
  // The right edge is 844 + 202 = 1046, one unit past the last column's 886 + 159 = 1045.
  EXPECT_EQ((std::array{footer.x, footer.width, footer.height}), (std::array{844, 202, 20}));
  EXPECT_EQ(footer.style.hAlign, HAlign::Right);
  EXPECT_EQ(footer.style.font.sizePt, 10);
  EXPECT_FALSE(footer.style.font.bold);
  for (const auto* m : {&title17, &title18, &footer}) EXPECT_FALSE(m->style.frame.Any());

  // Both counts are fatal, because the loop below indexes the two bands and cols in step.
  ASSERT_EQ(t.bands[1].memos.size(), n);
  ASSERT_EQ(t.bands[2].memos.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    const MemoTemplate& h = t.bands[1].memos[i];
    const MemoTemplate& d = t.bands[2].memos[i];
    SCOPED_TRACE(cols[i].heading);
    EXPECT_EQ(rtl::Cp1251ToUtf8(h.text), cols[i].heading);
    EXPECT_EQ(h.name, cols[i].headingMemo);
    EXPECT_EQ(d.name, cols[i].dataMemo);
    EXPECT_EQ(d.field, cols[i].field);
    EXPECT_EQ(ValueRuleName(d.rule), cols[i].rule);
    EXPECT_EQ((std::array{h.x, h.y, h.width, h.height}), (std::array{cols[i].x, 3, cols[i].width, 46}));
    EXPECT_EQ((std::array{d.x, d.y, d.width, d.height}), (std::array{cols[i].x, 0, cols[i].width, 36}));
    // Made a std::string so that characters are compared; two const char pointers would compare as
    // addresses. The heading "N" alone is set in 12 pt.
    EXPECT_EQ(h.style.font.sizePt, std::string(cols[i].heading) == "N" ? 12 : 9);
    EXPECT_TRUE(h.style.font.bold);
    EXPECT_EQ(d.style.font.sizePt, 10);
    EXPECT_FALSE(d.style.font.bold);
    for (const auto* m : {&h, &d}) {
      EXPECT_EQ(m->style.hAlign, HAlign::Center);
      EXPECT_EQ(m->style.vAlign, VAlign::Center);
      EXPECT_EQ(m->style.frame, (FrameStyle{true, true, true, true, 1, 0}));
      EXPECT_FALSE(m->style.fill);
    }
  }
  // every cell: black Russian Arial, word wrap, spacing 2, gaps 2 and 1
  for (const BandTemplate& b : t.bands)
    for (const MemoTemplate& m : b.memos) {
      EXPECT_EQ(m.style.font.family, "Arial");
      EXPECT_EQ(m.style.font.color, 0u);
      EXPECT_EQ(m.style.font.charset, 204);
      EXPECT_TRUE(m.style.wrap);
      EXPECT_EQ((std::array{m.style.lineSpacing, m.style.gapX, m.style.gapY}), (std::array{2, 2, 1}));
    }
}

TEST(Templates, MainArchiveReport) {
  ExpectTemplate(LoadBuiltInTemplate("main_archive"), "Основной Архив", kMain, std::size(kMain));
}

TEST(Templates, AdditionalArchiveReport) {
  ExpectTemplate(LoadBuiltInTemplate("additional_archive"), "Дополнительный Архив", kAdditional,
                 std::size(kAdditional));
}

// What a maintainer edits under resources/reports is what the program prints with: the
// templates built into the library hold the source files byte for byte.
TEST(Templates, TheFilesInTheSourceTreeAreTheBuiltInOnes) {
  for (const char* name : {"main_archive", "additional_archive"}) {
    SCOPED_TRACE(name);
    (void)LoadBuiltInTemplate(name);  // makes the built-in templates available
    QFile builtIn(QStringLiteral(":/reports/%1.report").arg(QLatin1String(name)));
    // KLV_SOURCE_DIR must be a string literal, since it is joined to the rest of the path at
    // compile time.
    QFile source(QStringLiteral(KLV_SOURCE_DIR "/resources/reports/%1.report").arg(QLatin1String(name)));
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray a = builtIn.readAll(), b = source.readAll();
    // Two empty files would pass the comparison below.
    EXPECT_FALSE(a.isEmpty());
    // Compared inside EXPECT_TRUE so that a mismatch prints this message and not both files.
    EXPECT_TRUE(a == b) << "the built-in template differs from the file in the source tree";
  }
}

TEST(Templates, DamagedTextsAreRefusedWithTheLine) {
  const std::string head = "page paper=9 width-mm=297 height-mm=210 orientation=landscape\nmargins left=1 top=1 right=1 bottom=1\n";
  // The message is a fragment to be found in the error text, not the whole of it. The first case
  // goes without head, since the absent page line is what it tests.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"margins left=1 top=1 right=1 bottom=1\n", "missing"},
      {head + "memo M x=1 y=0 width=1 height=1 font=Arial size=10 align=left valign=top frame=none text=a\n", "line 3: memo before any band"},
      {head + "band B kind=page-header height=10\nmemo M x=1 y=0 width=1 height=1 font=Arial size=10 align=middle valign=top frame=none text=a\n", "line 4"},
      {head + "band B kind=page-header height=10\nmemo M x=one y=0 width=1 height=1 font=Arial size=10 align=left valign=top frame=none text=a\n", "'x' is no whole number"},
      {head + "band B kind=page-header height=10\nmemo M x=1 y=0 width=1 height=1 font=Arial size=10 align=left valign=top frame=none text=\"a\n", "unterminated"},
      {head + "band B kind=page-header height=10\nmemo M x=1 y=0 width=1 height=1 font=Arial size=10 align=left valign=top frame=none text=a colour=red\n", "unknown key 'colour'"},
      {head + "band B kind=master-data height=10\n", "'dataset' missing"},
      {head + "band B kind=page-header height=10\nband C kind=page-header height=10\n", "second band"},
      {head + "band B kind=page-header height=10\nmemo M x=1 y=0 width=1 height=1 font=Arial size=10 align=left valign=top frame=none field=N rule=round\n", "unknown value rule"},
  };
  for (const auto& c : cases) {
    try {
      // Returning at all is the failure here. ADD_FAILURE does not stop the loop, so the other
      // cases still run; an exception of another type would end the test as failed.
      ParseTemplate(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace report
