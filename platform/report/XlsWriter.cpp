// The BIFF8 record stream and its compound-file container, written byte by byte.
// Order of work: globals (fonts, formats, XFs, the sheet's BOUNDSHEET with its offset patched
// once the globals are complete, the shared strings with their EXTSST index), then the sheet
// (page setup, columns, rows in blocks of 32 followed by their cells, window, merges), then the
// container. Invariant of Build(): cells go out sorted by row and column, one per position.
#include "report/XlsWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/ReportTypes.h"

namespace report {
namespace {

// Little-endian byte buffer that both the record stream and the container are built in. A record
// is framed by Begin() and End(): the length goes in as 0 and is patched once the body is known.
// Positions are plain offsets into the buffer, so they stay valid when the vector grows.
class Bytes {
 public:
  std::vector<std::uint8_t> b;
  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void f64(double d) {
    // The bits are copied out and sent low half first, so the result doesn't depend on the byte
    // order of the machine.
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  void zeros(std::size_t n) { b.insert(b.end(), n, 0); }
  std::size_t size() const { return b.size(); }
  void patch16(std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void patch32(std::size_t at, std::uint32_t v) {
    patch16(at, static_cast<std::uint16_t>(v));
    patch16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
  // Starts a record; returns the position of its length field for End().
  std::size_t Begin(std::uint16_t id) {
    u16(id);
    u16(0);
    return size() - 2;
  }
  // The length counts the body alone, without the id and the length field. With the length field
  // at 12 and the buffer grown to 16, it is 16 - 12 - 2 = 2.
  void End(std::size_t lengthAt) { patch16(lengthAt, static_cast<std::uint16_t>(size() - lengthAt - 2)); }
  void Record16(std::uint16_t id, std::uint16_t v) {
    u16(id);
    u16(2);
    u16(v);
  }
  void Empty(std::uint16_t id) {
    u16(id);
    u16(0);
  }
};

// Longest body a single record may have; the shared strings watch this limit and go on in a
// further record when they reach it.
constexpr std::size_t kMaxBody = 8224;

// One Windows-1251 byte gives exactly one UTF-16 unit, so byte counts serve as character counts
// throughout. A byte without a mapping prints as a question mark, while a real NUL stays NUL.
std::uint16_t Utf16Of(unsigned char c) {
  char32_t cp = rtl::Cp1251ToCodePoint(c);
  return cp == 0 && c != 0 ? u'?' : static_cast<std::uint16_t>(cp);
}

// XLUnicodeString (u16 count) or ShortXLUnicodeString (u8 count), always UTF-16.
void PutString(Bytes& out, const AnsiString& s, bool shortCount) {
  // The short count is one byte, so it holds at most 255 characters; SetSheetName() keeps sheet
  // names well below that.
  if (shortCount) out.u8(static_cast<std::uint8_t>(s.size()));
  else out.u16(static_cast<std::uint16_t>(s.size()));
  out.u8(0x01);
  for (unsigned char c : s) out.u16(Utf16Of(c));
}

void Bof(Bytes& out, std::uint16_t type) {
  auto at = out.Begin(0x0809);
  out.u16(0x0600);
  out.u16(type);
  out.u16(0x0DBB);
  out.u16(0x07CC);
  out.u32(1);
  out.u32(6);
  out.End(at);
}

}  // namespace

// Fills font positions 0 to 3 with regular, bold, italic and bold italic. AddFont() and Build()
// rely on these four being there before any other font.
XlsWorkbook::XlsWorkbook() {
  Font f;
  fonts_.push_back(f);
  f.bold = true;
  fonts_.push_back(f);
  f.bold = false;
  f.italic = true;
  fonts_.push_back(f);
  f.bold = true;
  fonts_.push_back(f);
  // The literal is split before the digit because a hex escape would otherwise take the 1 as a
  // further hex digit.
  sheetName_ = "\xCB\xE8\xF1\xF2" "1";  // "Лист1"
}

void XlsWorkbook::SetSheetName(const AnsiString& name) {
  // Excel's own limits on a sheet name: 1 to 31 characters and none of the listed ones. A refused
  // name leaves the previous one in place.
  if (name.empty() || name.size() > 31 || name.find_first_of(":\\/?*[]") != AnsiString::npos)
    throw ReportError("invalid sheet name");
  sheetName_ = name;
}

void XlsWorkbook::SetMarginsInches(double left, double top, double right, double bottom) {
  margins_[0] = left;
  margins_[1] = top;
  margins_[2] = right;
  margins_[3] = bottom;
}

int XlsWorkbook::AddFont(const Font& font) {
  // Records 0..3 are the default font and its bold, italic and bold italic variants; ours come
  // after them, and the index 4 does not exist: record k >= 4 has the index k + 1.
  for (std::size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i] == font) return i < 4 ? static_cast<int>(i) : static_cast<int>(i) + 1;
  if (fonts_.size() >= 500) throw ReportError("too many fonts");
  fonts_.push_back(font);
  return static_cast<int>(fonts_.size());
}

int XlsWorkbook::AddNumberFormat(const std::string& code) {
  // Three codes map to formats built into Excel and need no record. Others are numbered from 164
  // in order of first use, and Build() writes them with the same numbers.
  if (code.empty() || code == "General") return 0;
  if (code == "0") return 1;
  if (code == "0.00") return 2;
  for (std::size_t i = 0; i < formats_.size(); ++i)
    if (formats_[i] == code) return 164 + static_cast<int>(i);
  formats_.push_back(code);
  return 164 + static_cast<int>(formats_.size()) - 1;
}

int XlsWorkbook::AddCellFormat(const CellFormat& format) {
  // Index 15 is the default cell format, which Build() writes after 15 style formats (0 to 14).
  // Distinct formats follow from 16, so the order of xfs_ must not change once an index has been
  // handed out.
  if (format == CellFormat{}) return 15;
  for (std::size_t i = 0; i < xfs_.size(); ++i)
    if (xfs_[i] == format) return 16 + static_cast<int>(i);
  if (xfs_.size() >= 4000) throw ReportError("too many cell formats");
  xfs_.push_back(format);
  return 16 + static_cast<int>(xfs_.size()) - 1;
}

// Guards every position before it is packed into a cell key or narrowed to 16 bits; beyond the
// limits a cell would land somewhere else.
void XlsWorkbook::Check(int row, int col) const {
  if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxCols)
    throw ReportError("the sheet is larger than an Excel 97-2003 workbook allows");
}

void XlsWorkbook::SetColumnWidth(int col, int width256) {
  Check(0, col);
  // Columns skipped over get width 0, which means "not set" and yields no record in Build(). The
  // clamp to at least 1 keeps a set column distinct from those.
  if (static_cast<int>(colWidths_.size()) <= col) colWidths_.resize(col + 1, 0);
  colWidths_[col] = static_cast<std::uint16_t>(std::clamp(width256, 1, 65535));
}

void XlsWorkbook::SetRowHeight(int row, int twips) {
  Check(row, 0);
  if (static_cast<int>(rowHeights_.size()) <= row) rowHeights_.resize(row + 1, 0);
  // Here too 0 stands for "not set", so a set height is at least 2. The upper bound of 8192 twips
  // is 409.6 points.
  rowHeights_[row] = static_cast<std::uint16_t>(std::clamp(twips, 2, 8192));
}

std::uint32_t XlsWorkbook::Intern(const AnsiString& s) {
  ++stringRefs_;
  // The candidate index is the next free place in strings_; it is used only if the text is new.
  // Otherwise the index of the first occurrence comes back, and cells with equal text share one
  // string.
  auto [it, added] = stringIndex_.try_emplace(s, static_cast<std::uint32_t>(strings_.size()));
  if (added) strings_.push_back(s);
  return it->second;
}

void XlsWorkbook::SetText(int row, int col, const AnsiString& text, int xf) {
  Check(row, col);
  // Empty text becomes a blank cell that still carries its format, so the string table holds no
  // empty strings.
  if (text.empty()) return SetBlank(row, col, xf);
  // Excel allows 32767 characters in a cell; longer text is cut there before it is interned.
  std::uint32_t index = Intern(text.size() > 32767 ? text.substr(0, 32767) : text);
  // The key holds the row above the low 8 bits of the column: row 2, column 3 gives 0x203. Sorting
  // by key therefore sorts by row, then column. Kind 1 is text, 2 a number and 0 a blank.
  cells_.push_back({static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col),
                    static_cast<std::uint16_t>(xf), 1, index, 0});
}

void XlsWorkbook::SetNumber(int row, int col, double value, int xf) {
  Check(row, col);
  cells_.push_back({static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col),
                    static_cast<std::uint16_t>(xf), 2, 0, value});
}

void XlsWorkbook::SetBlank(int row, int col, int xf) {
  Check(row, col);
  cells_.push_back({static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col),
                    static_cast<std::uint16_t>(xf), 0, 0, 0});
}

void XlsWorkbook::Merge(int firstRow, int firstCol, int lastRow, int lastCol) {
  Check(firstRow, firstCol);
  Check(lastRow, lastCol);
  // A single cell or a reversed range is dropped silently, but only after both corners have passed
  // the bounds check, so an outside corner still throws.
  if (lastRow < firstRow || lastCol < firstCol || (lastRow == firstRow && lastCol == firstCol)) return;
  merges_.push_back({static_cast<std::uint16_t>(firstRow), static_cast<std::uint16_t>(lastRow),
                     static_cast<std::uint16_t>(firstCol), static_cast<std::uint16_t>(lastCol)});
}

std::vector<std::uint8_t> XlsWorkbook::Build() const {
  // Cells sorted by position; of two at one position the later one counts.
  std::vector<Cell> cells = cells_;
  // The sort must be stable: cells with equal keys stay in the order they were set, which lets the
  // pass below keep the last one.
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.key < b.key; });
  {
    // Compacts in place, with w as the number of cells kept. Keys 5, 5, 7 leave two cells: the
    // second 5 overwrites the first, then 7 is appended.
    std::size_t w = 0;
    for (std::size_t r = 0; r < cells.size(); ++r) {
      if (w > 0 && cells[w - 1].key == cells[r].key) cells[w - 1] = cells[r];
      else cells[w++] = cells[r];
    }
    cells.resize(w);
  }
  // Counted after duplicates are gone, so the total in the string table matches the text cells
  // really written, not the number of SetText() calls.
  std::size_t labelCount = 0;
  for (const Cell& c : cells)
    if (c.kind == 1) ++labelCount;

  Bytes out;
  out.b.reserve(64 * 1024 + cells.size() * 16 + strings_.size() * 24);

  // ---- globals ----
  Bof(out, 0x0005);
  out.Record16(0x00E1, 0x04B0);
  out.Record16(0x00C1, 0);
  out.Empty(0x00E2);
  {
    auto at = out.Begin(0x005C);
    // The body is padded with spaces to a fixed 112 bytes; the text takes 9 of them (2 count, 1
    // flag, 6 characters).
    std::size_t start = out.size();
    PutString(out, "klv", false);
    while (out.size() - start < 112) out.u8(0x20);
    out.End(at);
  }
  out.Record16(0x0042, 1200);
  out.Record16(0x0161, 0);
  out.Record16(0x013D, 1);
  for (std::uint16_t id : {0x0019, 0x0012, 0x0013, 0x01AF, 0x01BC}) out.Record16(id, 0);
  {
    auto at = out.Begin(0x003D);
    out.u16(0);
    out.u16(0);
    out.u16(0x4000);
    out.u16(0x2000);
    out.u16(0x0038);
    out.u16(0);
    out.u16(0);
    out.u16(1);
    out.u16(600);
    out.End(at);
  }
  for (std::uint16_t id : {0x0040, 0x008D, 0x0022}) out.Record16(id, 0);
  out.Record16(0x000E, 1);
  out.Record16(0x01B7, 0);
  out.Record16(0x00DA, 0);
  // Records carry no index of their own; their order is what gives meaning to the indexes returned
  // by AddFont().
  for (const Font& f : fonts_) {
    auto at = out.Begin(0x0031);
    out.u16(static_cast<std::uint16_t>(f.heightTwips));
    out.u16(static_cast<std::uint16_t>((f.italic ? 0x0002 : 0) | (f.bold ? 0x0001 : 0)));
    out.u16(0x7FFF);
    out.u16(f.bold ? 700 : 400);
    out.u16(0);
    out.u8(0);
    out.u8(0);
    out.u8(f.charset);
    out.u8(0);
    PutString(out, f.name, true);
    out.End(at);
  }
  for (std::size_t i = 0; i < formats_.size(); ++i) {
    auto at = out.Begin(0x041E);
    out.u16(static_cast<std::uint16_t>(164 + i));
    PutString(out, formats_[i], false);
    out.End(at);
  }
  auto xfRecord = [&](std::uint16_t font, std::uint16_t fmt, std::uint16_t type, std::uint8_t align,
                      std::uint8_t used, std::uint32_t border1, std::uint32_t border2) {
    auto at = out.Begin(0x00E0);
    out.u16(font);
    out.u16(fmt);
    out.u16(type);
    out.u8(align);
    out.u8(0);
    out.u8(0);
    out.u8(used);
    out.u32(border1);
    out.u32(border2);
    out.u16(0x20C0);
    out.End(at);
  };
  // Cell formats are numbered by position: 15 style formats, then the default cell format as 15,
  // then xfs_ from 16. Adding or removing one here would shift every index AddCellFormat()
  // returned.
  xfRecord(0, 0, 0xFFF5, 0x20, 0x00, 0, 0);
  for (int i = 1; i < 15; ++i) xfRecord(0, 0, 0xFFF5, 0x20, 0xF4, 0, 0);
  xfRecord(0, 0, 0x0001, 0x20, 0x00, 0, 0);
  for (const CellFormat& x : xfs_) {
    // Horizontal alignment takes the low bits, wrapping is bit 3 and vertical alignment starts at
    // bit 4. Values 2 and 1 with wrapping give 0x02 | 0x08 | 0x10 = 0x1A.
    std::uint8_t align = static_cast<std::uint8_t>(static_cast<std::uint8_t>(x.hAlign) | (x.wrap ? 0x08 : 0) |
                                                   (static_cast<std::uint8_t>(x.vAlign) << 4));
    // Each framed side sets a line style in its own four bits and a colour index 8 in its own
    // seven-bit field, left and right in b1, top and bottom in b2. A full frame gives b1 =
    // 0x04081111 and b2 = 0x408.
    std::uint32_t b1 = (x.left ? 1u : 0u) | (x.right ? 1u << 4 : 0u) | (x.top ? 1u << 8 : 0u) |
                       (x.bottom ? 1u << 12 : 0u);
    if (x.left) b1 |= 8u << 16;
    if (x.right) b1 |= 8u << 23;
    std::uint32_t b2 = (x.top ? 8u : 0u) | (x.bottom ? 8u << 7 : 0u);
    xfRecord(static_cast<std::uint16_t>(x.font), static_cast<std::uint16_t>(x.numberFormat), 0x0001, align,
             static_cast<std::uint8_t>(0xF8 | (x.numberFormat ? 0x04 : 0)), b1, b2);
  }
  {
    auto at = out.Begin(0x0293);
    out.u8(0x00);
    out.u8(0x80);
    out.u8(0x00);
    out.u8(0xFF);
    out.End(at);
  }
  out.Record16(0x0160, 0);
  std::size_t sheetOffsetAt;
  {
    auto at = out.Begin(0x0085);
    // The sheet's offset is not known yet, so its place is remembered and filled in when the
    // globals end.
    sheetOffsetAt = out.size();
    out.u32(0);
    out.u8(0);
    out.u8(0);
    PutString(out, sheetName_, true);
    out.End(at);
  }
  {
    auto at = out.Begin(0x008C);
    out.u16(7);
    out.u16(7);
    out.End(at);
  }
  // SST with CONTINUE records; EXTSST points at every dsst-th string.
  const std::size_t unique = strings_.size();
  // Keeps the index to at most 128 entries, so it fits one record: up to 1023 strings step by 8,
  // while 2000 strings step by 2000 / 128 + 1 = 16 and need 125 entries.
  const std::size_t dsst = std::max<std::size_t>(8, unique / 128 + 1);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> ext;
  {
    std::size_t recStart = out.size();
    auto at = out.Begin(0x00FC);
    out.u32(static_cast<std::uint32_t>(labelCount));
    out.u32(static_cast<std::uint32_t>(unique));
    // Bytes left in the body of the current record; the 4 is its header. recStart and at must move
    // together, which next() sees to.
    auto room = [&] { return kMaxBody - (out.size() - recStart - 4); };
    auto next = [&] {
      out.End(at);
      recStart = out.size();
      at = out.Begin(0x003C);
    };
    for (std::size_t i = 0; i < unique; ++i) {
      const AnsiString& s = strings_[i];
      // A string's 3-byte header and its first character must stay in one record, hence 5 bytes.
      // Only the characters after that may run over into the next record.
      if (room() < 5) next();
      // Each entry keeps two positions: the offset in the whole stream and the one inside the
      // current record, counted from the record's header. The first string has 4 + 8 = 12 as the
      // second.
      if (i % dsst == 0)
        ext.emplace_back(static_cast<std::uint32_t>(out.size()), static_cast<std::uint16_t>(out.size() - recStart));
      out.u16(static_cast<std::uint16_t>(s.size()));
      out.u8(0x01);
      for (unsigned char c : s) {
        if (room() < 2) {
          next();
          out.u8(0x01);  // the continued characters are UTF-16 too
        }
        out.u16(Utf16Of(c));
      }
    }
    out.End(at);
  }
  {
    auto at = out.Begin(0x00FF);
    out.u16(static_cast<std::uint16_t>(dsst));
    for (auto& [pos, off] : ext) {
      out.u32(pos);
      out.u16(off);
      out.u16(0);
    }
    out.End(at);
  }
  out.Empty(0x000A);
  // Must run just before the sheet's opening record, since the current size is that record's
  // offset. It counts from the start of the stream because `out` holds the stream from its first
  // byte.
  out.patch32(sheetOffsetAt, static_cast<std::uint32_t>(out.size()));

  // ---- worksheet ----
  Bof(out, 0x0010);
  out.Record16(0x000D, 1);
  out.Record16(0x000C, 100);
  out.Record16(0x000F, 1);
  out.Record16(0x0011, 0);
  {
    auto at = out.Begin(0x0010);
    out.f64(0.001);
    out.End(at);
  }
  out.Record16(0x005F, 1);
  out.Record16(0x002A, 0);
  out.Record16(0x002B, 0);
  out.Record16(0x0082, 1);
  {
    auto at = out.Begin(0x0080);
    out.zeros(8);
    out.End(at);
  }
  {
    auto at = out.Begin(0x0225);
    out.u16(0);
    out.u16(255);
    out.End(at);
  }
  out.Record16(0x0081, 0x04C1);
  out.Empty(0x0014);
  out.Empty(0x0015);
  out.Record16(0x0083, 0);
  out.Record16(0x0084, 0);
  // Margins are stored left, top, right, bottom, but the four consecutive record ids want another
  // order, so the two middle indexes are swapped.
  for (int i = 0; i < 4; ++i) {
    auto at = out.Begin(static_cast<std::uint16_t>(0x0026 + i));
    out.f64(margins_[i == 0 ? 0 : i == 1 ? 2 : i == 2 ? 1 : 3]);  // left, right, top, bottom
    out.End(at);
  }
  {
    auto at = out.Begin(0x00A1);
    out.u16(static_cast<std::uint16_t>(paper_));
    out.u16(100);
    out.u16(1);
    out.u16(1);
    out.u16(1);
    out.u16(landscape_ ? 0x0000 : 0x0002);
    out.u16(300);
    out.u16(300);
    out.f64(0.3);
    out.f64(0.3);
    out.u16(1);
    out.End(at);
  }
  out.Record16(0x0055, 8);
  for (std::size_t c = 0; c < colWidths_.size(); ++c) {
    if (!colWidths_[c]) continue;
    auto at = out.Begin(0x007D);
    out.u16(static_cast<std::uint16_t>(c));
    out.u16(static_cast<std::uint16_t>(c));
    out.u16(colWidths_[c]);
    // 15 is again the default cell format, for the cells of the column that have none of their
    // own.
    out.u16(15);
    out.u16(0x0002);
    out.u16(0);
    out.End(at);
  }
  // Rows with a height but no cells count too. With neither, lastRow stays -1, the extent written
  // below is 0 and the row loop doesn't run.
  int lastRow = static_cast<int>(rowHeights_.size()) - 1;
  int lastCol = -1;
  for (const Cell& c : cells) {
    lastRow = std::max(lastRow, static_cast<int>(c.key >> 8));
    lastCol = std::max(lastCol, static_cast<int>(c.key & 0xFF));
  }
  {
    auto at = out.Begin(0x0200);
    out.u32(0);
    // The extent is written as the first row and column past the end, hence the + 1.
    out.u32(static_cast<std::uint32_t>(lastRow + 1));
    out.u16(0);
    out.u16(static_cast<std::uint16_t>(lastCol + 1));
    out.u16(0);
    out.End(at);
  }
  // ci marks the first cell not yet written and cj runs ahead of it while the row records of a
  // block go out. Both rely on the cells being sorted by row.
  std::size_t ci = 0;
  for (int blockStart = 0; blockStart <= lastRow; blockStart += 32) {
    int blockEnd = std::min(lastRow, blockStart + 31);
    std::size_t cj = ci;
    for (int r = blockStart; r <= blockEnd; ++r) {
      std::size_t k = cj;
      int firstCol = -1, endCol = 0;
      while (k < cells.size() && static_cast<int>(cells[k].key >> 8) == r) {
        int c = static_cast<int>(cells[k].key & 0xFF);
        if (firstCol < 0) firstCol = c;
        endCol = c + 1;
        ++k;
      }
      std::uint16_t h = r < static_cast<int>(rowHeights_.size()) ? rowHeights_[r] : 0;
      // A row with neither cells nor a height gets no record. A row with only a height gets one
      // with an empty column range, 0 to 0.
      if (k != cj || h) {
        auto at = out.Begin(0x0208);
        out.u16(static_cast<std::uint16_t>(r));
        out.u16(static_cast<std::uint16_t>(firstCol < 0 ? 0 : firstCol));
        out.u16(static_cast<std::uint16_t>(endCol));
        out.u16(h ? h : 255);
        out.u16(0);
        out.u16(0);
        // The 0x40 bit marks a height that was set explicitly; the upper half is the default cell
        // format, 15.
        out.u32(h ? 0x000F0140 : 0x000F0100);
        out.End(at);
      }
      cj = k;
    }
    // Writes the cells of the block just described, bringing ci up to cj for the next block.
    for (; ci < cj; ++ci) {
      const Cell& c = cells[ci];
      std::uint16_t row = static_cast<std::uint16_t>(c.key >> 8), col = static_cast<std::uint16_t>(c.key & 0xFF);
      // The lengths are fixed, so no patching is needed: row, column and format take 6 bytes, a
      // string index adds 4 and a double 8.
      switch (c.kind) {
        case 0: out.u16(0x0201); out.u16(6); break;
        case 1: out.u16(0x00FD); out.u16(10); break;
        default: out.u16(0x0203); out.u16(14); break;
      }
      out.u16(row);
      out.u16(col);
      out.u16(c.xf);
      if (c.kind == 1) out.u32(c.sst);
      else if (c.kind == 2) out.f64(c.number);
    }
  }
  {
    auto at = out.Begin(0x023E);
    out.u16(0x06B6);
    out.u16(0);
    out.u16(0);
    out.u16(0x40);
    out.u16(0);
    out.u16(0);
    out.u16(0);
    out.u32(0);
    out.End(at);
  }
  // Merges are split so that a record stays within the body limit: 2 + 1026 * 8 = 8210 bytes.
  // Without merges no record is written.
  for (std::size_t m = 0; m < merges_.size(); m += 1026) {
    std::size_t n = std::min<std::size_t>(1026, merges_.size() - m);
    auto at = out.Begin(0x00E5);
    out.u16(static_cast<std::uint16_t>(n));
    for (std::size_t i = m; i < m + n; ++i) {
      out.u16(merges_[i].r0);
      out.u16(merges_[i].r1);
      out.u16(merges_[i].c0);
      out.u16(merges_[i].c1);
    }
    out.End(at);
  }
  out.Empty(0x000A);
  return WrapInCompoundFile(std::move(out.b));
}

std::vector<std::uint8_t> WrapInCompoundFile(std::vector<std::uint8_t> stream) {
  constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
  constexpr std::size_t kHeaderFatSlots = 109, kDifatSlots = 127, kFatSlots = 128;
  // Compound files keep streams below 4096 bytes in a separate mini stream, which this writer
  // doesn't produce. A short stream is padded with zeros instead, and L then counts the padding.
  if (stream.size() < 4096) stream.resize(4096, 0);
  const std::size_t L = stream.size();
  // Sector numbers stop below 0xFFFFFFFA and the directory keeps the size in 32 bits.
  if (L > 0xFFFFF000u) throw ReportError("the workbook is larger than this writer allows");
  // Sectors: the stream (W), the FAT (F), the DIFAT sectors that list the FAT sectors beyond
  // the header's 109 (X), the directory (1). The FAT maps all of them, itself included, so F
  // and X grow together until they cover W + F + X + 1 sectors.
  const std::size_t W = (L + 511) / 512;
  // Repeats until the counts stop changing, as each added FAT sector needs an entry itself. For W
  // = 127, F goes 1, then 2: 127 + 1 + 1 = 129 entries exceed the 128 of one sector.
  std::size_t F = 0, X = 0;
  for (;;) {
    std::size_t f = (W + F + X + 1 + kFatSlots - 1) / kFatSlots;
    std::size_t x = f > kHeaderFatSlots ? (f - kHeaderFatSlots + kDifatSlots - 1) / kDifatSlots : 0;
    if (f == F && x == X) break;
    F = f;
    X = x;
  }
  // Sectors are numbered without the header: stream from 0, then FAT, DIFAT and directory. Sector
  // n thus lies at byte (n + 1) * 512, and the file takes D + 2 blocks. The parts below must be
  // appended in this order.
  const std::size_t firstFat = W, firstDifat = W + F, D = W + F + X;
  Bytes f;
  f.b.reserve(512 * (D + 2));
  // header
  for (std::uint8_t c : {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) f.u8(c);
  f.zeros(16);
  f.u16(0x003E);
  f.u16(0x0003);
  f.u16(0xFFFE);
  f.u16(9);
  f.u16(6);
  f.zeros(6);
  f.u32(0);
  f.u32(static_cast<std::uint32_t>(F));
  f.u32(static_cast<std::uint32_t>(D));
  f.u32(0);
  f.u32(0x1000);
  f.u32(kEnd);
  f.u32(0);
  f.u32(X ? static_cast<std::uint32_t>(firstDifat) : kEnd);
  f.u32(static_cast<std::uint32_t>(X));
  // These 109 slots complete the header: 76 bytes before them plus 436 make 512.
  for (std::size_t j = 0; j < kHeaderFatSlots; ++j) f.u32(j < F ? static_cast<std::uint32_t>(firstFat + j) : kFree);
  // stream sectors
  f.b.insert(f.b.end(), stream.begin(), stream.end());
  f.zeros(W * 512 - L);
  // FAT
  for (std::size_t n = 0; n < F * kFatSlots; ++n) {
    // Each stream sector points to the next and the last ends the chain. FAT and DIFAT sectors
    // carry their own marks, the directory is a chain of one, and entries past it stay free.
    std::uint32_t v = kFree;
    if (n + 1 < W) v = static_cast<std::uint32_t>(n + 1);
    else if (n + 1 == W) v = kEnd;
    else if (n >= firstFat && n < firstDifat) v = kFatSect;
    else if (n >= firstDifat && n < D) v = kDifSect;
    else if (n == D) v = kEnd;
    f.u32(v);
  }
  // DIFAT sectors: the FAT sectors from the 110th on, 127 to a sector, each sector ending in
  // the number of the next one
  for (std::size_t k = 0; k < X; ++k) {
    for (std::size_t j = 0; j < kDifatSlots; ++j) {
      // Continues the numbering after the header's slots: the second DIFAT sector (k = 1) starts
      // with FAT sector 109 + 127 = 236, counted from 0.
      std::size_t fat = kHeaderFatSlots + k * kDifatSlots + j;
      f.u32(fat < F ? static_cast<std::uint32_t>(firstFat + fat) : kFree);
    }
    f.u32(k + 1 < X ? static_cast<std::uint32_t>(firstDifat + k + 1) : kEnd);
  }
  // directory
  auto entry = [&](const char16_t* name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                   std::uint32_t size) {
    // An entry takes exactly 128 bytes, so the four written below fill the directory's one sector;
    // a null name makes an unused entry.
    std::size_t begin = f.size();
    std::size_t len = 0;
    if (name)
      for (; name[len]; ++len) f.u16(name[len]);
    if (name) f.u16(0);
    while (f.size() - begin < 64) f.u8(0);
    // The name's length is in bytes and includes the closing zero: "Workbook" gives (8 + 1) * 2 =
    // 18.
    f.u16(static_cast<std::uint16_t>(name ? (len + 1) * 2 : 0));
    f.u8(type);
    f.u8(name ? 1 : 0);
    f.u32(kFree);
    f.u32(kFree);
    f.u32(child);
    f.zeros(16 + 4 + 8 + 8);
    f.u32(start);
    f.u32(size);
    f.u32(0);
  };
  // The root's child 1 is the index of the entry written next, so their order matters. The
  // workbook's stream starts at sector 0.
  entry(u"Root Entry", 5, 1, kEnd, 0);
  entry(u"Workbook", 2, kFree, 0, static_cast<std::uint32_t>(L));
  entry(nullptr, 0, kFree, 0, 0);
  entry(nullptr, 0, kFree, 0, 0);
  return std::move(f.b);
}

void XlsWorkbook::Save(const std::string& path) const {
  // Built before any file is touched, so an exception from Build() leaves nothing on disk.
  std::vector<std::uint8_t> bytes = Build();
  // A new file beside the target, renamed over it once complete: a failed write (full disk)
  // leaves a workbook of that name as it was. It is named after the target, unless that name
  // is too long for the suffix (a name near the system's 255 bytes): then a short one.
  const std::size_t slash = path.rfind('/');
  const std::size_t nameBytes = path.size() - (slash == std::string::npos ? 0 : slash + 1);
  // The suffix adds 7 bytes: a name of 248 still fits in 255, one of 249 takes the short form.
  // Either way the file lies in the target's directory, so the rename stays within one file
  // system.
  std::string temp = nameBytes + 7 <= NAME_MAX ? path + ".XXXXXX"
                                               : path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "xls.XXXXXX";
  // Replaces the X's in temp with the name chosen, which the rename and the unlink below depend
  // on.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) throw ReportError("Cannot create file " + path + ": " + std::strerror(errno));
  // mkstemp makes the file readable by its owner only. The umask can be read only by setting it,
  // so it is set and put back; a mask of 022 then gives the usual 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  int err = 0;
  std::size_t done = 0;
  // write() may take only part of the data, so the loop goes on from what is done; an interrupted
  // call is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno; it is reported as a full disk, which also keeps the
      // loop from spinning.
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Closing can report a late write failure, so it counts as well, but the first error is the one
  // kept. The rename happens only when everything before it succeeded.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    throw ReportError("Cannot write file " + path + ": " + std::strerror(err));
  }
}

}  // namespace report
