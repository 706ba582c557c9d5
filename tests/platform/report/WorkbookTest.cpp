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

// Writes workbooks, checks their bytes and then has other programs read them back. CheckStructure
// unpacks the compound file into its Workbook stream and walks the records, using the
// little-endian readers U16 and U32. PrepareArchive supplies a prepared report for the renderer
// tests, while the XlsWriter tests fill an XlsWorkbook directly. ReadWithXlrd turns a saved file
// into JSON that the tests query cell by cell, and one test converts a file with LibreOffice
// instead. Both outside programs must be installed for those tests to pass.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
// Neither reader checks bounds, so the caller keeps at + 1, or at + 3 for U32, inside the buffer.
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// Follows the container to the Workbook stream and checks what readers forgive but Excel
// does not: FAT chains, record sizes, the sheet offset, cell XFs, font indexes.
std::vector<std::uint8_t> CheckStructure(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> none;
  EXPECT_EQ(std::memcmp(file.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), 0);
  EXPECT_EQ(file.size() % 512, 0u);
  std::uint32_t fatSectors = U32(file, 0x2C), dirSector = U32(file, 0x30);
  std::vector<std::uint32_t> fat;
  for (std::uint32_t j = 0; j < fatSectors; ++j) {
    // The header lists the numbers of the FAT sectors from 0x4C on, four bytes each. The header
    // itself takes the first 512 bytes, so sector s begins at (s + 1) * 512.
    std::uint32_t s = U32(file, 0x4C + 4 * j);
    // (s + 2) * 512 is the end of the sector, which may equal the file size when it is the last
    // one, hence the + 1.
    EXPECT_LT((s + 2) * 512, file.size() + 1);
    // 128 entries of four bytes fill one sector.
    for (int k = 0; k < 128; ++k) fat.push_back(U32(file, (s + 1) * 512 + 4 * k));
  }
  // The FAT has to mark the sectors it occupies itself with this reserved value.
  for (std::uint32_t j = 0; j < fatSectors; ++j) EXPECT_EQ(fat.at(U32(file, 0x4C + 4 * j)), 0xFFFFFFFDu) << "FATSECT";
  std::size_t dir = (dirSector + 1) * 512;
  EXPECT_EQ(file[dir + 0x42], 5);  // root
  // Directory entries are 128 bytes long; the stream is expected in the second, right after the
  // root.
  std::size_t wb = dir + 128;
  // The name length counts bytes of UTF-16 with the closing zero: "Workbook" gives (8 + 1) * 2 =
  // 18.
  EXPECT_EQ(U16(file, wb + 0x40), 18);
  EXPECT_EQ(file[wb + 0x42], 2);
  std::uint32_t size = U32(file, wb + 0x78);
  // A compound file keeps streams below 4096 bytes in a separate mini stream, which the FAT walk
  // below does not follow.
  EXPECT_GE(size, 4096u);
  std::vector<std::uint8_t> stream;
  std::uint32_t s = U32(file, wb + 0x74);
  std::size_t chain = 0;
  // 0xFFFFFFFE marks the end of a chain.
  while (s != 0xFFFFFFFE) {
    // Stops on a sector number outside the FAT, and on a chain longer than the file has sectors,
    // which would mean a loop.
    if (s >= fat.size() || ++chain > file.size() / 512) {
      ADD_FAILURE() << "broken FAT chain";
      return none;
    }
    stream.insert(stream.end(), file.begin() + (s + 1) * 512, file.begin() + (s + 2) * 512);
    s = fat[s];
  }
  // The chain must have just the sectors the size needs: 4096 bytes take 8, 4097 take 9.
  EXPECT_EQ(chain, (size + 511) / 512);
  // Drops the padding of the last sector so that it is not read as records.
  stream.resize(size);

  std::size_t pos = 0, sheetBof = 0, boundSheetOffset = 0;
  int fonts = 0, xfs = 0, eofs = 0;
  std::vector<std::uint16_t> xfFonts;
  // The stream has two parts, the workbook globals and the one sheet, each closed by an EOF
  // record, so the walk ends at the second. Every record starts with four bytes, its id and its
  // body length.
  while (pos + 4 <= stream.size() && eofs < 2) {
    std::uint16_t id = U16(stream, pos), len = U16(stream, pos + 2);
    // 8224 bytes is the largest record body the format allows; longer data must go on in CONTINUE
    // records.
    EXPECT_LE(len, 8224) << "record " << std::hex << id;
    std::size_t body = pos + 4;
    if (id == 0x0031) ++fonts;
    if (id == 0x00E0) {
      ++xfs;
      xfFonts.push_back(U16(stream, body));
    }
    if (id == 0x0085) boundSheetOffset = U32(stream, body);
    // The BOF at position 0 opens the globals, so a later one opens the sheet.
    if (id == 0x0809 && pos > 0) sheetBof = pos;
    if (id == 0x000A) ++eofs;
    // These cell records begin with row, column and XF index, two bytes each, which puts the XF at
    // offset 4. Cells may use only XFs from 15 up, as the first 15 are style XFs.
    if (id == 0x00FD || id == 0x0203 || id == 0x0201) {
      EXPECT_GE(U16(stream, body + 4), 15) << "cell on a style XF";
    }
    pos = body + len;
  }
  EXPECT_EQ(eofs, 2);
  // Excel jumps to the sheet by this offset, so it must hit the sheet's BOF exactly.
  EXPECT_EQ(boundSheetOffset, sheetBof);
  EXPECT_EQ(U16(stream, sheetBof + 6), 0x0010);
  EXPECT_GE(xfs, 16);
  for (std::uint16_t f : xfFonts) {
    // The format leaves out font index 4: five font records have the indexes 0, 1, 2, 3 and 5.
    // That is why 4 is refused and an index equal to the number of records is allowed.
    EXPECT_NE(f, 4);
    EXPECT_LE(f, fonts);
  }
  return stream;
}

std::vector<std::uint8_t> ReadFile(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  QByteArray b = f.readAll();
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Reads the workbook with xlrd: warnings, cells, merges, formats.
QJsonObject ReadWithXlrd(const QString& path) {
  // Runs inside Python and prints a single JSON object. The xlrd log goes into that object instead
  // of standard output, where it would break the JSON, and lets the tests look for warnings.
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
  // When the script fails, the output is no valid JSON and the result is an empty object, so later
  // checks fail too.
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// No filter is set on the table, so all rows reach the report whatever typ is; "2" also fills W1.
// Only row 2 carries a comment.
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
  auto cell = [&](int r, int c) { return cells.at(r).toArray().at(c).toObject(); };
  // page 1: title row, headings, 14 rows, a spacer row, the page line; page 2 follows
  EXPECT_EQ(cell(0, 0)["v"].toString(), QStringLiteral("КЛВ-ВР7"));
  // The title is searched by its text, since its column depends on how its left edge snaps to the
  // table's columns.
  int titleCol = -1;
  for (int c = 0; c < 13; ++c)
    if (cell(0, c)["v"].toString() == QStringLiteral("Дополнительный Архив")) titleCol = c;
  // Column 0 holds the other title, and -1 means not found; both fail here.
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
  // The "whole" rule means no decimals.
  EXPECT_EQ(cell(2, 0)["fmt"].toString(), "0");
  EXPECT_EQ(cell(2, 1)["v"].toDouble(), 1);
  EXPECT_EQ(cell(2, 3)["v"].toString(), QStringLiteral("Бетон"));
  EXPECT_DOUBLE_EQ(cell(2, 7)["v"].toDouble(), 12.346);
  // The rule fixed:3 gives three decimals and also rounds the stored number, 12.3456 to 12.346.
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
      // r > 1 skips the headings of page 1, which stand in row 1.
      if (v == QStringLiteral("Серия") && r > 1) secondHeadings = r;
    }
  // Title and headings take rows 0 and 1 and the 14 records rows 2 to 15, so the page line must
  // come later.
  ASSERT_GT(footerRow, 15);
  EXPECT_EQ(secondHeadings, footerRow + 1);
  int dataRows = 0;
  for (int r = 0; r < book["nrows"].toInt(); ++r)
    if (cell(r, 2)["v"].toString().startsWith("01.02.2024")) ++dataRows;
  // 14 records on page 1 and 6 on page 2, none lost or repeated at the break.
  EXPECT_EQ(dataRows, 20);
  // merges: the two title cells and each page line span several columns
  int merges = 0;
  for (const QJsonValue& m : book["merged"].toArray()) {
    QJsonArray a = m.toArray();
    // xlrd gives merges as first row, end row, first column, end column with the ends exclusive,
    // so a difference of 1 is a single row.
    EXPECT_EQ(a.at(1).toInt() - a.at(0).toInt(), 1);  // one row high
    EXPECT_GT(a.at(3).toInt() - a.at(2).toInt(), 1);
    ++merges;
  }
  EXPECT_EQ(merges, 4);
  // columns as wide as on the page: "Примеч." (159 units) about 3.3 times "K" (49)
  double wK = book["widths"].toObject()["8"].toDouble(), wNote = book["widths"].toObject()["12"].toDouble();
  EXPECT_NEAR(wNote / wK, 159.0 / 49.0, 0.05);
  // Heights are in twentieths of a point: 10 / 25.4 * 1440 is about 567.
  EXPECT_NEAR(book["heights"].toObject()["2"].toDouble(), 567, 2);  // 10 mm rows
}

TEST(Workbook, LibreOfficeConvertsItToCsv) {
  PreparedReport r = PrepareArchive("main_archive", 3, "1");
  QTemporaryDir dir;
  QString path = dir.filePath("main.xls");
  WriteWorkbook(r, path.toStdString());
  QString out, err;
  // A profile inside the temporary folder keeps the run apart from the user's own LibreOffice
  // settings and instances. In the filter options 44 is the comma, 34 the double quote and 76
  // UTF-8. The time limit is raised to three minutes.
  int rc = RunTool(KLV_SOFFICE,
               {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless", "--convert-to",
                "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", dir.path(), path},
               &out, &err, 180000);
  ASSERT_EQ(rc, 0) << "soffice (libreoffice-calc-nogui): " << err.toStdString();
  // An exit code of 0 is not taken as proof of a conversion, so the output and the CSV file are
  // checked as well.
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
  // Row 1 has the minute 10 + 1 % 50 = 11, hence 10:11.
  for (const QString& part : {QStringLiteral("01.02.2024 10:11"), QStringLiteral("Бетон"), QStringLiteral("Сжатие"),
                              QStringLiteral("Куб"), QStringLiteral("100x100x100"), QStringLiteral("0,6 МПа/с")})
    EXPECT_TRUE(row.contains(part)) << part.toStdString() << " in " << row.toStdString();
  // Either separator is accepted, because LibreOffice's locale decides which one is written.
  EXPECT_TRUE(row.contains(QRegularExpression("12[.,]346"))) << row.toStdString();
  EXPECT_TRUE(row.contains(QRegularExpression("150[.,]500"))) << row.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Стр. 1 из 1")));
}

TEST(XlsWriter, LongSharedStringsContinueAndEveryCellKeepsItsText) {
  XlsWorkbook book;
  // Font height is in twentieths of a point, so 180 is 9 pt. The font must be added first, as the
  // cell format refers to it by the returned index.
  int xf = book.AddCellFormat({book.AddFont({"Arial", 180, true, false, 0xCC}), 0, XlsWorkbook::HAlign::Center,
                               XlsWorkbook::VAlign::Center, true, true, true, true, true});
  const int rows = 1500;
  for (int r = 0; r < rows; ++r) {
    // The row number makes each string different, so none can share a table entry, and the tail of
    // 0 to 6 letters varies the lengths so that record borders fall at different places.
    AnsiString s = AnsiString("Строка №"_a) + std::to_string(r) + " " + AnsiString(r % 7, '\xC6');
    book.SetText(r, 0, s, xf);
    book.SetNumber(r, 1, r * 0.5, xf);
    if (r % 3 == 0) book.Merge(r, 2, r, 4);
  }
  // At two bytes a letter this is 18010 bytes, more than two full records of 8224.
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
  // Samples every 97th row; 97 leaves 6 when divided by 7, so the samples run through all the tail
  // lengths.
  for (int r = 0; r < rows; r += 97) {
    EXPECT_EQ(cells.at(r).toArray().at(0).toObject()["v"].toString(),
              QStringLiteral("Строка №%1 %2").arg(r).arg(QString(r % 7, QChar(u'Ж'))));
    EXPECT_DOUBLE_EQ(cells.at(r).toArray().at(1).toObject()["v"].toDouble(), r * 0.5);
  }
  EXPECT_EQ(cells.at(rows).toArray().at(0).toObject()["v"].toString(), QString(9005, QChar(u'Я')));
  // Every third of 1500 rows was merged, which makes 500.
  EXPECT_EQ(read["merged"].toArray().size(), 500);
}

TEST(XlsWriter, AFileOfTheNameIsReplacedAndAFailedWriteKeepsIt) {
  QTemporaryDir dir;
  QString path = dir.filePath("old.xls");
  {
    std::ofstream f(path.toStdString());
    f << "old contents";
  }
  XlsWorkbook book;
  // 15 is the first cell XF and is used here without adding a format.
  book.SetText(0, 0, "x", 15);
  book.Save(path.toStdString());
  EXPECT_EQ(ReadFile(path).size() % 512, 0u);
  EXPECT_EQ(ReadFile(path)[0], 0xD0);
  // a folder that does not exist: the error names the file, nothing is left behind
  try {
    book.Save(dir.filePath("no/such/folder.xls").toStdString());
    ADD_FAILURE();
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("folder.xls"), std::string::npos);
  }
  // Also shows that saving leaves no temporary file beside the workbook.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.xls"});
}

TEST(XlsWriter, TheSmallestWorkbookIsPaddedAsReadersNeed) {
  std::vector<std::uint8_t> f = XlsWorkbook().Build();
  // 1 + 8 + 1 + 1 = 11 sectors of 512 bytes. The 8 stream sectors are the 4096 bytes below which
  // the stream would belong in the mini stream.
  EXPECT_EQ(f.size(), 5632u);  // header, 8 stream sectors, FAT, directory
  CheckStructure(f);
}

}  // namespace
}  // namespace report
