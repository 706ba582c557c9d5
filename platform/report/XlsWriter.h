// Writer of Excel 97-2003 workbooks (".xls"): one worksheet as a BIFF8 record stream inside an
// OLE2 compound file, with shared strings, fonts, number formats, cell formats (alignment,
// wrap, thin borders), column widths, row heights and merged cells. Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/AnsiString.h"

namespace report {

class XlsWorkbook {
 public:
  struct Font {
    std::string name = "Arial";
    int heightTwips = 200;  // 1/20 pt
    bool bold = false;
    bool italic = false;
    std::uint8_t charset = 0xCC;  // Russian
    friend bool operator==(const Font&, const Font&) = default;
  };
  enum class HAlign : std::uint8_t { General = 0, Left = 1, Center = 2, Right = 3 };
  enum class VAlign : std::uint8_t { Top = 0, Center = 1, Bottom = 2 };
  struct CellFormat {
    int font = 0;          // as AddFont returned it
    int numberFormat = 0;  // 0 General, built-in ids, or as AddNumberFormat returned it
    HAlign hAlign = HAlign::General;
    VAlign vAlign = VAlign::Bottom;
    bool wrap = false;
    bool left = false, top = false, right = false, bottom = false;  // thin black lines
    friend bool operator==(const CellFormat&, const CellFormat&) = default;
  };

  // The default font (font 0, also the column-width unit) is Arial 10 pt.
  XlsWorkbook();

  void SetSheetName(const AnsiString& cp1251Name);  // 1 to 31 characters, none of : \ / ? * [ ]
  void SetLandscape(bool landscape) { landscape_ = landscape; }
  void SetPaper(int code) { paper_ = code; }
  void SetMarginsInches(double left, double top, double right, double bottom);

  int AddFont(const Font& font);               // equal fonts share an index
  int AddNumberFormat(const std::string& code);  // e.g. "0.000"; the same code, the same id
  int AddCellFormat(const CellFormat& format);   // the XF index, 15 for the default

  void SetColumnWidth(int col, int width256);  // 1/256 of the width of font 0's digit
  void SetRowHeight(int row, int twips);
  void SetText(int row, int col, const AnsiString& cp1251, int xf);
  void SetNumber(int row, int col, double value, int xf);
  void SetBlank(int row, int col, int xf);
  void Merge(int firstRow, int firstCol, int lastRow, int lastCol);  // inclusive, 2 cells at least

  // The whole file. Throws ReportError when the sheet is beyond the format's limits.
  std::vector<std::uint8_t> Build() const;
  // Writes the file, replacing one of that name; a failure leaves an existing file as it was.
  void Save(const std::string& path) const;

  static constexpr int kMaxRows = 65536;
  static constexpr int kMaxCols = 256;

 private:
  struct Cell {
    std::uint32_t key;  // row << 8 | col
    std::uint16_t xf;
    std::uint8_t kind;  // 0 blank, 1 string, 2 number
    std::uint32_t sst;
    double number;
  };
  struct Range {
    std::uint16_t r0, r1, c0, c1;
  };
  void Check(int row, int col) const;
  std::uint32_t Intern(const AnsiString& s);

  std::vector<Font> fonts_;
  std::vector<std::string> formats_;  // custom, ids from 164
  std::vector<CellFormat> xfs_;       // from XF 15
  std::vector<Cell> cells_;
  std::vector<Range> merges_;
  std::vector<AnsiString> strings_;
  std::unordered_map<AnsiString, std::uint32_t> stringIndex_;
  std::size_t stringRefs_ = 0;
  std::vector<std::uint16_t> colWidths_;  // 0: default
  std::vector<std::uint16_t> rowHeights_;
  AnsiString sheetName_;
  bool landscape_ = false;
  int paper_ = 9;
  double margins_[4] = {0.75, 1.0, 0.75, 1.0};
};

// The compound-file container around one "Workbook" stream (padded to 4096 bytes at least, up
// to 4 GB; the FAT sectors past the 109 that the header lists are listed in DIFAT sectors).
std::vector<std::uint8_t> WrapInCompoundFile(std::vector<std::uint8_t> workbookStream);

}  // namespace report
