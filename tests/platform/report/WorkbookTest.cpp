// The .xls writer and the workbook renderer: the file's structure walked record by record,
// then the workbook read by tools no one here wrote (python3-xlrd, LibreOffice).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "ReportTestSupport.h"
#include "report/ReportEngine.h"
#include "report/WorkbookRenderer.h"
#include "report/XlsWriter.h"

namespace report {
namespace {

using test::AddArchiveRow;
using test::RunTool;

// Little-endian read with no bounds check: the caller must know that at + 3 lies inside b. The top
// byte is widened before the shift, because a byte of 0x80 or more shifted by 24 as an int would
// not fit its positive range.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// Follows the container to the Workbook stream: the FAT sectors named in the header and, from
// the 110th on, in the chain of DIFAT sectors; every sector of the file belongs to exactly one
// of the stream, the FAT, the DIFAT and the directory. Returns the stream (empty when broken).
std::vector<std::uint8_t> ReadContainer(const std::vector<std::uint8_t>& file) {
  // Special FAT values of the compound file format. They are far above any real sector number, so
  // a stray one met in a chain also fails the "s >= sectors" checks below.
  constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
  std::vector<std::uint8_t> none;
  EXPECT_EQ(std::memcmp(file.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), 0);
  EXPECT_EQ(file.size() % 512, 0u);
  // The 512-byte header is not a sector: sector 0 starts at offset 512. A file of 5632 bytes has
  // 5632 / 512 - 1 = 10 sectors.
  const std::size_t sectors = file.size() / 512 - 1;
  auto sectorAt = [&](std::uint32_t s) { return (std::size_t(s) + 1) * 512; };
  std::uint32_t fatSectors = U32(file, 0x2C), dirSector = U32(file, 0x30);
  std::uint32_t difat = U32(file, 0x44), difatSectors = U32(file, 0x48);
  std::vector<std::uint32_t> fatList, difatList;
  // The header's own list has 109 slots of 4 bytes from 0x4C, which ends exactly at 512. Slots
  // that are not used must be marked free.
  for (std::uint32_t j = 0; j < 109; ++j) {
    std::uint32_t s = U32(file, 0x4C + 4 * j);
    if (j < fatSectors) fatList.push_back(s);
    else EXPECT_EQ(s, kFree) << "header slot " << j;
  }
  if (difatSectors == 0) {
    EXPECT_EQ(difat, kEnd);
  }
  // The size test also ends a chain that loops back on itself: once as many sectors are read as
  // the header announces, one more is an error.
  for (std::uint32_t s = difat; s != kEnd;) {
    if (s >= sectors || difatList.size() >= difatSectors) {
      ADD_FAILURE() << "broken DIFAT chain at " << s;
      return none;
    }
    difatList.push_back(s);
    // A DIFAT sector has 127 FAT sector numbers and, in its last 4 bytes at 508, the number of the
    // next DIFAT sector. With 237 FAT sectors the header takes 109 and the first DIFAT sector 127,
    // which leaves one for a second.
    for (int k = 0; k < 127; ++k) {
      std::uint32_t v = U32(file, sectorAt(s) + 4 * k);
      if (fatList.size() < fatSectors) fatList.push_back(v);
      else EXPECT_EQ(v, kFree) << "DIFAT slot past the last FAT sector";
    }
    s = U32(file, sectorAt(s) + 508);
  }
  EXPECT_EQ(difatList.size(), difatSectors);
  // Stops here, because a FAT with a piece left out would send the chain below to wrong sectors.
  if (fatList.size() != fatSectors) {
    ADD_FAILURE() << "FAT sectors listed: " << fatList.size() << " of " << fatSectors;
    return none;
  }
  std::vector<std::uint32_t> fat;
  // The order of fatList matters: entry k of the j-th FAT sector, both counted from 0, describes
  // sector j * 128 + k.
  for (std::uint32_t s : fatList) {
    if (s >= sectors) {
      ADD_FAILURE() << "FAT sector " << s << " beyond the file";
      return none;
    }
    for (int k = 0; k < 128; ++k) fat.push_back(U32(file, sectorAt(s) + 4 * k));
  }
  EXPECT_GE(fat.size(), sectors) << "the FAT maps every sector";
  // The FAT also describes the sectors that hold it and the DIFAT, under marks of their own. The
  // counts below then show that no other entry bears these marks.
  for (std::uint32_t s : fatList) EXPECT_EQ(fat.at(s), kFatSect) << "FATSECT";
  for (std::uint32_t s : difatList) EXPECT_EQ(fat.at(s), kDifSect) << "DIFSECT";
  EXPECT_EQ(std::count(fat.begin(), fat.end(), kFatSect), std::ptrdiff_t(fatSectors));
  EXPECT_EQ(std::count(fat.begin(), fat.end(), kDifSect), std::ptrdiff_t(difatSectors));
  EXPECT_EQ(fat.at(dirSector), kEnd) << "a directory of one sector";
  // Directory entries are 128 bytes long. The root comes first and the stream second, with types 5
  // and 2 at 0x42.
  std::size_t dir = sectorAt(dirSector);
  EXPECT_EQ(file[dir + 0x42], 5);  // root
  std::size_t wb = dir + 128;
  // The name's length in bytes, as UTF-16 with its closing zero: "Workbook" gives (8 + 1) * 2 =
  // 18.
  EXPECT_EQ(U16(file, wb + 0x40), 18);
  EXPECT_EQ(file[wb + 0x42], 2);
  std::uint32_t size = U32(file, wb + 0x78);
  // The format keeps streams below 4096 bytes in a separate mini stream, which this reader does
  // not follow.
  EXPECT_GE(size, 4096u);
  std::vector<std::uint8_t> stream;
  stream.reserve(size + 512);
  std::uint32_t s = U32(file, wb + 0x74);
  std::size_t chain = 0;
  while (s != kEnd) {
    // A sound chain visits a sector at most once, so more steps than there are sectors means a
    // loop.
    if (s >= sectors || s >= fat.size() || ++chain > sectors) {
      ADD_FAILURE() << "broken FAT chain";
      return none;
    }
    // Whole sectors are copied, hence the extra 512 bytes reserved above; the resize at the end
    // cuts the padding of the last one.
    stream.insert(stream.end(), file.begin() + sectorAt(s), file.begin() + sectorAt(s) + 512);
    s = fat[s];
  }
  EXPECT_EQ(chain, (size + 511) / 512);
  // The 1 is the directory sector. Together with the marks checked above, this shows that the file
  // has no sector left over.
  EXPECT_EQ(chain + fatSectors + difatSectors + 1, sectors) << "no sector unaccounted for";
  stream.resize(size);
  return stream;
}

// The container, then what readers forgive but Excel does not: record sizes, the sheet
// offset, cell XFs, font indexes.
std::vector<std::uint8_t> CheckStructure(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> stream = ReadContainer(file);
  // ReadContainer has already reported the failure; the checks below would read past the end of an
  // empty stream.
  if (stream.empty()) return stream;

  std::size_t pos = 0, sheetBof = 0, boundSheetOffset = 0;
  int fonts = 0, xfs = 0, eofs = 0;
  std::vector<std::uint16_t> xfFonts;
  // Records are a 2-byte id, a 2-byte length and the body. There are two substreams, the workbook
  // globals and the one sheet, each closed by an EOF record; stopping at the second keeps the
  // padding behind it from being read as records.
  while (pos + 4 <= stream.size() && eofs < 2) {
    std::uint16_t id = U16(stream, pos), len = U16(stream, pos + 2);
    // 8224 bytes is the most one BIFF8 record can carry; longer data has to go on in CONTINUE
    // records.
    EXPECT_LE(len, 8224) << "record " << std::hex << id;
    std::size_t body = pos + 4;
    if (id == 0x0031) ++fonts;
    if (id == 0x00E0) {
      ++xfs;
      xfFonts.push_back(U16(stream, body));
    }
    if (id == 0x0085) boundSheetOffset = U32(stream, body);
    // The BOF at position 0 opens the globals, so a later one is the sheet's.
    if (id == 0x0809 && pos > 0) sheetBof = pos;
    if (id == 0x000A) ++eofs;
    // The three kinds of cell record (shared text, number, blank) all begin with row, column and
    // XF index, 2 bytes each, so the index is at offset 4. XFs 0 to 14 are style XFs; a cell may
    // use 15 and up.
    if (id == 0x00FD || id == 0x0203 || id == 0x0201) {
      EXPECT_GE(U16(stream, body + 4), 15) << "cell on a style XF";
    }
    pos = body + len;
  }
  EXPECT_EQ(eofs, 2);
  // The sheet's directory record must hold the exact stream position of its BOF.
  EXPECT_EQ(boundSheetOffset, sheetBof);
  EXPECT_EQ(U16(stream, sheetBof + 6), 0x0010);
  EXPECT_GE(xfs, 16);
  // BIFF numbering leaves out font index 4, so five FONT records have the indexes 0, 1, 2, 3 and
  // 5. That is why an index equal to the count is still allowed.
  for (std::uint16_t f : xfFonts) {
    EXPECT_NE(f, 4);
    EXPECT_LE(f, fonts);
  }
  return stream;
}

// A file that does not open gives a failure and an empty vector. The function returns a value, so
// it cannot use ASSERT, and the caller carries on.
std::vector<std::uint8_t> ReadFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  QByteArray b = f.readAll();
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Reads the workbook with xlrd: warnings, cells, merges, formats.
QJsonObject ReadWithXlrd(const QString& path) {
  // formatting_info=True makes xlrd load the fonts, borders, merges and column widths. Its log
  // goes into the JSON, so the tests can look for warnings. The text is printed unescaped and
  // decoded as UTF-8 by RunTool.
  static const char* script = R"py(
import io, json, sys, xlrd
log = io.StringIO()
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log, verbosity=1)
sh = book.sheet_by_index(0)
cells = []
for r in range(sh.nrows):
    row = []
    for c in range(sh.ncols):
        v = sh.cell_value(r, c)
        xf = book.xf_list[sh.cell_xf_index(r, c)]
        font = book.font_list[xf.font_index]
        row.append({"v": v, "t": sh.cell_type(r, c), "bold": font.bold, "h": font.height,
                    "left": xf.border.left_line_style, "top": xf.border.top_line_style,
                    "wrap": xf.alignment.text_wrapped, "halign": xf.alignment.hor_align,
                    "fmt": book.format_map[xf.format_key].format_str})
    cells.append(row)
print(json.dumps({"log": log.getvalue(), "sheets": book.sheet_names(), "nrows": sh.nrows, "ncols": sh.ncols,
                  "cells": cells, "merged": [list(m) for m in sh.merged_cells],
                  "widths": {str(c): i.width for c, i in sh.colinfo_map.items()},
                  "heights": {str(r): i.height for r, i in sh.rowinfo_map.items()}}, ensure_ascii=False))
)py";
  QString out, err;
  int rc = RunTool(KLV_PYTHON3, {"-c", script, path}, &out, &err);
  EXPECT_EQ(rc, 0) << "python3-xlrd: " << err.toStdString();
  // If the script failed, this is an empty object, and the callers' checks fail on its default
  // values.
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// Prepares a report of the given number of rows with a comma as the decimal separator. Row 2 alone
// has a comment, so a test can tell it from its neighbours.
PreparedReport PrepareArchive(const char* tmpl, int rows, const char* typ) {
  MemoryDataSet t = test::ArchiveTable();
  for (int i = 1; i <= rows; ++i)
    AddArchiveRow(t, i, typ, i == 2 ? AnsiString("Трещина по грани, образец с раковинами"_a) : AnsiString());
  PreparedReport r;
  EXPECT_EQ(Prepare(LoadBuiltInTemplate(tmpl), &t, nullptr, r, ','), PrepareStatus::Ready);
  return r;
}

TEST(Workbook, ArchiveReportReadBackByXlrd) {
  PreparedReport r = PrepareArchive("additional_archive", 20, "2");  // two pages
  ASSERT_EQ(r.pages.size(), 2u);
  QTemporaryDir dir;
  QString path = dir.filePath("Архив.xls");
  WriteWorkbook(r, path.toStdString());
  CheckStructure(ReadFile(path));

  QJsonObject book = ReadWithXlrd(path);
  EXPECT_FALSE(book["log"].toString().contains("WARNING")) << book["log"].toString().toStdString();
  EXPECT_FALSE(book["log"].toString().contains("NOTE !!!")) << book["log"].toString().toStdString();
  EXPECT_EQ(book["sheets"].toArray().at(0).toString(), QStringLiteral("Лист1"));
  EXPECT_EQ(book["ncols"].toInt(), 13);  // the table's 13 columns; title and page line snap to them
  QJsonArray cells = book["cells"].toArray();
  // An index outside the sheet yields an empty object, hence an empty text or 0, so a lookup that
  // misses fails its comparison without a crash.
  auto cell = [&](int r, int c) { return cells.at(r).toArray().at(c).toObject(); };
  // page 1: title row, headings, 14 rows, a spacer row, the page line; page 2 follows
  EXPECT_EQ(cell(0, 0)["v"].toString(), QStringLiteral("КЛВ-ВР7"));
  // The title's column depends on how its box snaps to the table's columns, so the test asks only
  // that it is not the first.
  int titleCol = -1;
  for (int c = 0; c < 13; ++c)
    if (cell(0, c)["v"].toString() == QStringLiteral("Дополнительный Архив")) titleCol = c;
  EXPECT_GT(titleCol, 0);
  EXPECT_EQ(cell(0, 0)["bold"].toInt(), 1);
  EXPECT_EQ(cell(0, 0)["h"].toInt(), 320);  // 16 pt
  const char* headings[] = {"Серия", "N", "Дата/Время", "Материал", "Испытание", "Размеры, мм", "Усилие P, кН",
                            "Нагрузка R, Мпа", "K", "V", "L, мм", "A, Дж", "Примеч."};
  for (int c = 0; c < 13; ++c) {
    EXPECT_EQ(cell(1, c)["v"].toString(), QString::fromUtf8(headings[c]));
    EXPECT_EQ(cell(1, c)["left"].toInt(), 1);  // thin frame
    EXPECT_EQ(cell(1, c)["halign"].toInt(), 2);
    EXPECT_TRUE(cell(1, c)["wrap"].toInt());
  }
  // first data row: numbers stay numbers, with the template's decimals as their format
  EXPECT_EQ(cell(2, 0)["v"].toDouble(), 3);
  EXPECT_EQ(cell(2, 0)["fmt"].toString(), "0");
  EXPECT_EQ(cell(2, 1)["v"].toDouble(), 1);
  EXPECT_EQ(cell(2, 3)["v"].toString(), QStringLiteral("Бетон"));
  // The cell holds the rounded number, not the 12.3456 that went in with a format laid over it.
  EXPECT_DOUBLE_EQ(cell(2, 7)["v"].toDouble(), 12.346);
  EXPECT_EQ(cell(2, 7)["fmt"].toString(), "0.000");
  EXPECT_EQ(cell(2, 9)["v"].toString(), QStringLiteral("0,6 МПа/с"));
  EXPECT_DOUBLE_EQ(cell(2, 10)["v"].toDouble(), 150.5);
  EXPECT_EQ(cell(2, 10)["fmt"].toString(), "0.00");
  EXPECT_EQ(cell(3, 12)["v"].toString(), QStringLiteral("Трещина по грани, образец с раковинами"));
  // the rows of page 1, then its page line, then page 2's headings without a title
  int footerRow = -1, secondHeadings = -1;
  for (int r = 0; r < book["nrows"].toInt(); ++r)
    for (int c = 0; c < 13; ++c) {
      QString v = cell(r, c)["v"].toString();
      if (v == QStringLiteral("Стр. 1 из 2")) footerRow = r;
      // Row 1 has the headings of page 1; the condition on r leaves them out.
      if (v == QStringLiteral("Серия") && r > 1) secondHeadings = r;
    }
  // The title and headings take rows 0 and 1 and the 14 data rows end at 15, so the page line must
  // come later.
  ASSERT_GT(footerRow, 15);
  EXPECT_EQ(secondHeadings, footerRow + 1);
  int dataRows = 0;
  for (int r = 0; r < book["nrows"].toInt(); ++r)
    if (cell(r, 2)["v"].toString().startsWith("01.02.2024")) ++dataRows;
  EXPECT_EQ(dataRows, 20);
  // merges: the two title cells and each page line span several columns
  int merges = 0;
  for (const QJsonValue& m : book["merged"].toArray()) {
    // xlrd gives a merge as first row, end row, first column, end column, with the ends exclusive;
    // a difference of 1 is a single row.
    QJsonArray a = m.toArray();
    EXPECT_EQ(a.at(1).toInt() - a.at(0).toInt(), 1);  // one row high
    EXPECT_GT(a.at(3).toInt() - a.at(2).toInt(), 1);
    ++merges;
  }
  // Two title cells on page 1, plus one page line on each of the two pages.
  EXPECT_EQ(merges, 4);
  // columns as wide as on the page: "Примеч." (159 units) about 3.3 times "K" (49)
  double wK = book["widths"].toObject()["8"].toDouble(), wNote = book["widths"].toObject()["12"].toDouble();
  EXPECT_NEAR(wNote / wK, 159.0 / 49.0, 0.05);
  // Heights are in twips, 1440 to the inch: 10 / 25.4 * 1440 is about 567.
  EXPECT_NEAR(book["heights"].toObject()["2"].toDouble(), 567, 2);  // 10 mm rows
}

TEST(Workbook, LibreOfficeConvertsItToCsv) {
  PreparedReport r = PrepareArchive("main_archive", 3, "1");
  QTemporaryDir dir;
  QString path = dir.filePath("main.xls");
  WriteWorkbook(r, path.toStdString());
  QString out, err;
  // A profile inside the temporary folder keeps this run apart from the user's own settings and
  // from an office already open. In the filter options, 44 is the comma, 34 the double quote and
  // 76 UTF-8.
  int rc = RunTool(KLV_SOFFICE,
               {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless", "--convert-to",
                "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", dir.path(), path},
               &out, &err, 180000);
  ASSERT_EQ(rc, 0) << "soffice (libreoffice-calc-nogui): " << err.toStdString();
  // The exit code alone is not relied on: the output is searched for a load error, and the CSV has
  // to exist.
  EXPECT_FALSE((out + err).contains("could not be loaded")) << (out + err).toStdString();
  QFile csv(dir.filePath("main.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << (out + err).toStdString();
  QString text = QString::fromUtf8(csv.readAll());
  QStringList lines = text.split('\n');
  EXPECT_TRUE(lines.at(0).contains(QStringLiteral("КЛВ-ВР7")));
  EXPECT_TRUE(lines.at(0).contains(QStringLiteral("Основной Архив")));
  EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Серия,N,Дата/Время,Материал,Испытание,Форма образца,")))
      << lines.at(1).toStdString();
  // the numbers as LibreOffice's locale writes them, the texts as they are
  const QString row = lines.at(2);
  for (const QString& part : {QStringLiteral("01.02.2024 10:11"), QStringLiteral("Бетон"), QStringLiteral("Сжатие"),
                              QStringLiteral("Куб"), QStringLiteral("100x100x100"), QStringLiteral("0,6 МПа/с")})
    EXPECT_TRUE(row.contains(part)) << part.toStdString() << " in " << row.toStdString();
  EXPECT_TRUE(row.contains(QRegularExpression("12[.,]346"))) << row.toStdString();
  EXPECT_TRUE(row.contains(QRegularExpression("150[.,]500"))) << row.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Стр. 1 из 1")));
}

TEST(XlsWriter, LongSharedStringsContinueAndEveryCellKeepsItsText) {
  XlsWorkbook book;
  // Font heights are in twips, so 180 is 9 pt.
  int xf = book.AddCellFormat({book.AddFont({"Arial", 180, true, false, 0xCC}), 0, XlsWorkbook::HAlign::Center,
                               XlsWorkbook::VAlign::Center, true, true, true, true, true});
  const int rows = 1500;
  for (int r = 0; r < rows; ++r) {
    // The row number makes every text different, so sharing equal strings cannot shrink the table.
    // The tail is 0 to 6 letters "Ж"; with 0, as in row 0, the text ends in a space that must
    // survive.
    AnsiString s = AnsiString("Строка №"_a) + std::to_string(r) + " " + AnsiString(r % 7, '\xC6');
    book.SetText(r, 0, s, xf);
    book.SetNumber(r, 1, r * 0.5, xf);
    // Rows 0, 3, up to 1497 make the 500 merges counted at the end.
    if (r % 3 == 0) book.Merge(r, 2, r, 4);
  }
  book.SetText(rows, 0, AnsiString(9005, '\xDF'), xf);  // one string over several CONTINUE records
  QTemporaryDir dir;
  QString path = dir.filePath("big.xls");
  book.Save(path.toStdString());
  std::vector<std::uint8_t> stream = CheckStructure(ReadFile(path));
  EXPECT_GT(stream.size(), 8224u * 3);
  QJsonObject read = ReadWithXlrd(path);
  EXPECT_FALSE(read["log"].toString().contains("WARNING"));
  QJsonArray cells = read["cells"].toArray();
  ASSERT_EQ(cells.size(), rows + 1);
  // 97 is not a multiple of 7, so the 16 sampled rows meet every tail length.
  for (int r = 0; r < rows; r += 97) {
    EXPECT_EQ(cells.at(r).toArray().at(0).toObject()["v"].toString(),
              QStringLiteral("Строка №%1 %2").arg(r).arg(QString(r % 7, QChar(u'Ж'))));
    EXPECT_DOUBLE_EQ(cells.at(r).toArray().at(1).toObject()["v"].toDouble(), r * 0.5);
  }
  EXPECT_EQ(cells.at(rows).toArray().at(0).toObject()["v"].toString(), QString(9005, QChar(u'Я')));
  EXPECT_EQ(read["merged"].toArray().size(), 500);
}

TEST(XlsWriter, AFileOfTheNameIsReplacedAndAFailedWriteKeepsIt) {
  QTemporaryDir dir;
  QString path = dir.filePath("old.xls");
  {
    // The inner block closes the file before Save replaces it.
    std::ofstream f(path.toStdString());
    f << "old contents";
  }
  XlsWorkbook book;
  // 15 is the first XF a cell may use, present without any AddCellFormat call.
  book.SetText(0, 0, "x", 15);
  book.Save(path.toStdString());
  // The old contents are 12 bytes long, so a file left as it was fails here.
  EXPECT_EQ(ReadFile(path).size() % 512, 0u);
  EXPECT_EQ(ReadFile(path)[0], 0xD0);
  // a folder that does not exist: the error names the file, nothing is left behind
  try {
    book.Save(dir.filePath("no/such/folder.xls").toStdString());
    ADD_FAILURE();
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("folder.xls"), std::string::npos);
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.xls"});
}

// Any name the system takes is written, up to its 255 bytes, whatever the name holds; the
// workbook is the only file left in the folder.
TEST(XlsWriter, NamesUpToTheSystemsLimitAreWritten) {
  // "Я" takes 2 bytes in UTF-8: the loop stops at 125 letters, 250 bytes, and the 5 bytes of
  // "1.xls" make 255. Such a name has no room for anything added to it, not even for a while
  // during the save.
  std::string longest;
  while (longest.size() + 2 <= 251) longest += "Я";
  longest += "1.xls";  // 255 bytes
  for (const std::string& name : {std::string("-lead:1 \"q\".xls"), std::string(251, 'n') + ".xls", longest}) {
    SCOPED_TRACE(name);
    QTemporaryDir dir;
    const std::string path = QFile::encodeName(dir.path()).toStdString() + "/" + name;
    XlsWorkbook book;
    book.SetText(0, 0, "x", 15);
    book.Save(path);
    EXPECT_EQ(ReadFile(QFile::decodeName(path.c_str()))[0], 0xD0);
    // Hidden files are listed as well, so a leftover whose name begins with a dot would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFile::decodeName(name.c_str())});
  }
}

TEST(XlsWriter, TheSmallestWorkbookIsPaddedAsReadersNeed) {
  std::vector<std::uint8_t> f = XlsWorkbook().Build();
  EXPECT_EQ(f.size(), 5632u);  // header, 8 stream sectors, FAT, directory
  // The padding follows the sheet's EOF record, where the walk over the records stops.
  CheckStructure(f);
}

TEST(XlsWriter, FatSectorsBeyondTheHeadersHundredAndNineAreListedInDifatSectors) {
  // The limits follow from 128 entries per FAT sector. 109 FAT sectors map 13952 sectors; less the
  // 109 themselves and the directory, 13842 remain for the stream. 236 map 30208; less 236, one
  // DIFAT sector and the directory, 29970 remain.
  struct Case {
    std::size_t bytes;
    std::uint32_t fatSectors, difatSectors;
  } cases[] = {
      {4096, 1, 0},
      {13842 * 512, 109, 0},      // the largest stream that the header's own list maps
      {13842 * 512 + 1, 110, 1},  // one byte more: the first DIFAT sector
      {29970 * 512, 236, 1},      // that sector full
      {29970 * 512 + 1, 237, 2},  // a chain of two
      {64u << 20, 1033, 8},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> stream(c.bytes);
    // A fixed seed gives the same varied bytes on each run, so sectors swapped or repeated show up
    // in the comparison, as they would not in a stream of zeros.
    std::uint32_t x = 0x9E3779B9u;
    for (auto& b : stream) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    std::vector<std::uint8_t> file = WrapInCompoundFile(stream);
    EXPECT_EQ(U32(file, 0x2C), c.fatSectors) << c.bytes;
    EXPECT_EQ(U32(file, 0x48), c.difatSectors) << c.bytes;
    EXPECT_EQ(file.size(), 512 * (1 + (c.bytes + 511) / 512 + c.fatSectors + c.difatSectors + 1)) << c.bytes;
    // EXPECT_TRUE keeps a mismatch from printing megabytes of bytes.
    EXPECT_TRUE(ReadContainer(file) == stream) << c.bytes;
  }
}

// The largest sheet the format holds, every row of it, written far past the size that needs
// DIFAT sectors: xlrd and LibreOffice must read back every cell as it was set. The expected
// cells go to a file of their own (type and value per cell, tab-separated), which one script
// compares with what each reader saw.
TEST(Workbook, AFullSheetOf65536RowsReadsBackCellForCellInXlrdAndLibreOffice) {
  QTemporaryDir dir;
  const int rows = XlsWorkbook::kMaxRows, cols = 13;
  const char* materials[] = {"Бетон", "Раствор, М150", "Кирпич \"М100\"", "Цемент", "Камень «природный»"};
  XlsWorkbook book;
  int xf = book.AddCellFormat({0, 0, XlsWorkbook::HAlign::Left, XlsWorkbook::VAlign::Bottom, false, true, true,
                               true, true});
  {
    // The block ends before the script runs, so the expected file is flushed and closed by then.
    std::ofstream expected(dir.filePath("expected.tsv").toStdString(), std::ios::binary);
    std::string line;
    char number[40];
    for (int r = 0; r < rows; ++r) {
      line.clear();
      for (int c = 0; c < cols; ++c) {
        if (c) line += '\t';
        std::string text;  // UTF-8
        double value = 0;
        bool isNumber = false, isBlank = false;
        // The fractions are multiples of powers of two, so the doubles are exact. A case may set
        // both isBlank and a text; isBlank is tested first, so the text is then ignored.
        switch (c) {
          case 0: isNumber = true, value = r + 1; break;
          case 1: text = "Строка №" + std::to_string(r); break;
          case 2: isNumber = true, value = (r % 1000) * 0.125 - 50; break;
          case 3: text = materials[r % 5]; break;
          // The LL factor makes the product 64-bit; at the last row it is about 6.5e10, too large
          // for a 32-bit int.
          case 4: isNumber = true, value = (r * 1000003LL % 99991) / 16.0; break;
          case 5: isBlank = r % 3 == 0, text = "100x100x100"; break;
          case 6: isNumber = true, value = r / 4.0; break;
          case 7: text = "Образец " + std::to_string(r * 7 % 65536) + " «" + std::to_string(r % 13) + "»"; break;
          case 8: isNumber = true, value = 1e6 + r; break;
          case 9: text = std::string(1, char('A' + r % 26)); break;
          case 10: isNumber = true, value = -r * 0.5; break;
          case 11:
            isBlank = r % 5 != 0, text = "Трещина по грани, образец " + std::to_string(r) + " с раковинами";
            break;
          default: isNumber = true, value = r % 7; break;
        }
        if (isBlank) {
          book.SetBlank(r, c, xf);
          line += 'b';
        } else if (isNumber) {
          book.SetNumber(r, c, value, xf);
          // 17 significant digits bring a double back exactly when the script parses it.
          std::snprintf(number, sizeof number, "n%.17g", value);
          line += number;
        } else {
          // The workbook gets CP1251 and the expected file the same text in UTF-8. So a test text
          // may use only characters that CP1251 has, and neither a tab nor a line break, which
          // separate cells and rows there.
          book.SetText(r, c, rtl::Utf8ToCp1251(text), xf);
          line += 's' + text;
        }
      }
      line += '\n';
      expected << line;
    }
  }
  QString path = dir.filePath("full.xls");
  book.Save(path.toStdString());
  std::vector<std::uint8_t> file = ReadFile(path);
  EXPECT_GT(file.size(), 16u << 20);
  EXPECT_GE(U32(file, 0x48), 2u) << "a chain of DIFAT sectors";
  CheckStructure(file);

  QString out, err;
  int rc = RunTool(KLV_SOFFICE,
                   {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", dir.path(), path},
                   &out, &err, 600000);
  ASSERT_EQ(rc, 0) << "soffice (libreoffice-calc-nogui): " << err.toStdString();
  ASSERT_TRUE(QFile::exists(dir.filePath("full.csv"))) << (out + err).toStdString();

  // Each expected cell starts with its kind: n, s or b. The script checks both readers against it,
  // accepts a comma or a point in the CSV numbers, lists the first 20 faults and exits with 1 if
  // there were any.
  static const char* script = R"py(
import csv, io, sys, xlrd
expected_path, xls_path, csv_path = sys.argv[1:4]
expected = [line.rstrip('\n').split('\t') for line in open(expected_path, encoding='utf-8')]
log = io.StringIO()
sheet = xlrd.open_workbook(xls_path, logfile=log, verbosity=1, on_demand=True).sheet_by_index(0)
with open(csv_path, encoding='utf-8', newline='') as f:
    office = list(csv.reader(f))
faults = []
def fault(text):
    if len(faults) < 20: faults.append(text)
    else: faults.append(None)
if 'WARNING' in log.getvalue(): fault('xlrd: ' + log.getvalue())
if sheet.nrows != len(expected): fault('xlrd rows %d' % sheet.nrows)
if len(office) != len(expected): fault('LibreOffice rows %d' % len(office))
for r, want in enumerate(expected):
    got = office[r] if r < len(office) else []
    for c, cell in enumerate(want):
        kind, value = cell[0], cell[1:]
        t = sheet.cell_type(r, c) if r < sheet.nrows and c < sheet.ncols else xlrd.XL_CELL_EMPTY
        v = sheet.cell_value(r, c) if t != xlrd.XL_CELL_EMPTY else ''
        shown = got[c] if c < len(got) else ''
        if kind == 'n':
            if t != xlrd.XL_CELL_NUMBER or v != float(value): fault('xlrd %d,%d: %r %r, not %s' % (r, c, t, v, value))
            try:
                ok = float(shown.replace(',', '.')) == float(value)
            except ValueError:
                ok = False
            if not ok: fault('LibreOffice %d,%d: %r, not %s' % (r, c, shown, value))
        elif kind == 's':
            if t != xlrd.XL_CELL_TEXT or v != value: fault('xlrd %d,%d: %r %r, not %r' % (r, c, t, v, value))
            if shown != value: fault('LibreOffice %d,%d: %r, not %r' % (r, c, shown, value))
        else:
            if t not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) or v != '': fault('xlrd %d,%d: %r %r, not blank' % (r, c, t, v))
            if shown != '': fault('LibreOffice %d,%d: %r, not blank' % (r, c, shown))
print('cells %d' % sum(len(w) for w in expected))
print('\n'.join(f if f else '...' for f in faults[:21]))
sys.exit(1 if faults else 0)
)py";
  rc = RunTool(KLV_PYTHON3, {"-c", script, dir.filePath("expected.tsv"), path, dir.filePath("full.csv")}, &out, &err,
               600000);
  EXPECT_EQ(rc, 0) << "python3-xlrd: " << out.toStdString() << err.toStdString();
  // 65536 * 13 = 851968 cells: this shows that the comparison ran over the full sheet and not over
  // a shortened expected file.
  EXPECT_TRUE(out.startsWith(QStringLiteral("cells %1").arg(rows * cols))) << out.toStdString();
}

// Through the export itself: an archive report the size at which the container used to give
// up is written whole; one whose pages would run past the sheet's last row is refused with
// the sheet's own error, and leaves no file.
TEST(Workbook, AReportUpToTheSheetsRowsIsWrittenAndOneBeyondIsRefused) {
  PreparedReport big = PrepareArchive("main_archive", 40000, "1");
  QTemporaryDir dir;
  QString path = dir.filePath("40000.xls");
  WriteWorkbook(big, path.toStdString());
  std::vector<std::uint8_t> file = ReadFile(path);
  EXPECT_GT(U32(file, 0x2C), 109u) << "beyond the header's own FAT list";
  CheckStructure(file);
  static const char* script = R"py(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1], on_demand=True).sheet_by_index(0)
print(sum(1 for r in range(sheet.nrows) if str(sheet.cell_value(r, 2)).startswith('01.02.2024')))
)py";
  QString out, err;
  EXPECT_EQ(RunTool(KLV_PYTHON3, {"-c", script, path}, &out, &err, 600000), 0) << err.toStdString();
  EXPECT_EQ(out.trimmed(), "40000") << "every row of the archive";

  // 60000 data rows alone would fit into 65536; the headings and page line repeated for each page
  // take the report past the limit.
  PreparedReport tooBig = PrepareArchive("main_archive", 60000, "1");
  try {
    WriteWorkbook(tooBig, dir.filePath("60000.xls").toStdString());
    ADD_FAILURE() << "no error";
  } catch (const ReportError& e) {
    EXPECT_STREQ(e.what(), "the report has more rows than an Excel 97-2003 sheet holds");
  }
  // The refused report must not leave even a partial file beside the first one.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"40000.xls"});
}

}  // namespace
}  // namespace report
