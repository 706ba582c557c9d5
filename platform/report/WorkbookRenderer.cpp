// Boxes -> cells. Edges closer than kSnap units are one grid line, so the 1-unit steps between
// a heading band and the first data row, or a title's edge beside a column's, make no hair-thin
// rows or columns; unframed boxes (title, page number) snap to the nearest grid line.
#include "report/WorkbookRenderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace report {
namespace {

constexpr int kSnap = 4;

// Sorted edges, clustered: each cluster's last preferred (framed) edge stands for it, or its
// first edge when none is preferred; so the data rows keep their exact height beside the
// heading band that ends a unit above them.
std::vector<int> Cluster(std::vector<std::pair<int, bool>> edges) {
  std::sort(edges.begin(), edges.end());
  std::vector<int> out;
  std::size_t i = 0;
  while (i < edges.size()) {
    std::size_t j = i;
    int rep = edges[i].first;
    bool haveFramed = false;
    // Distance is measured from the cluster's first edge, not from the neighbour, so a run of
    // close edges cannot chain into one: 0, 4, 8 give two clusters, {0, 4} and {8}.
    while (j < edges.size() && edges[j].first - edges[i].first <= kSnap) {
      if (edges[j].second) {
        // A later framed edge replaces an earlier one: 100 and 101, both framed, are represented
        // by 101.
        rep = edges[j].first;
        haveFramed = true;
      } else if (!haveFramed) {
        rep = edges[i].first;
      }
      ++j;
    }
    out.push_back(rep);
    i = j;
  }
  return out;
}

// Gives an index, not a position. Values beyond either end take the end edge, and a tie goes to
// the lower one: 15 between 10 and 20 picks 10. An empty list would give -1.
int Nearest(const std::vector<int>& edges, int v) {
  auto it = std::lower_bound(edges.begin(), edges.end(), v);
  if (it == edges.end()) return static_cast<int>(edges.size()) - 1;
  if (it == edges.begin()) return 0;
  int hi = static_cast<int>(it - edges.begin());
  return (v - edges[hi - 1] <= edges[hi] - v) ? hi - 1 : hi;
}

// Needs at least two edges. The result is half-open and covers at least one cell: with edges 0,
// 100, 200, a box from 98 to 102 snaps both sides to 100 and still gets {1, 2}.
std::pair<int, int> Span(const std::vector<int>& edges, int from, int to) {
  int n = static_cast<int>(edges.size()) - 1;  // cells
  int a = std::clamp(Nearest(edges, from), 0, n - 1);
  int b = std::clamp(Nearest(edges, to), a + 1, n);
  return {a, b};
}

// A twip is 1/1440 inch: 36 units are 10 mm and give 567.
int TwipsOfUnits(int units) { return static_cast<int>(std::lround(units / kUnitsPerMm * 1440.0 / 25.4)); }
// Excel's column unit: 1/256 of a 7-pixel digit at 96 dpi.
int WidthOfUnits(int units) { return static_cast<int>(std::lround(units / kUnitsPerMm / 25.4 * 96.0 * 256.0 / 7.0)); }

XlsWorkbook::HAlign ToXls(HAlign a) {
  switch (a) {
    case HAlign::Left: return XlsWorkbook::HAlign::Left;
    case HAlign::Center: return XlsWorkbook::HAlign::Center;
    case HAlign::Right: return XlsWorkbook::HAlign::Right;
  }
  return XlsWorkbook::HAlign::General;
}

XlsWorkbook::VAlign ToXls(VAlign a) {
  switch (a) {
    case VAlign::Top: return XlsWorkbook::VAlign::Top;
    case VAlign::Center: return XlsWorkbook::VAlign::Center;
    case VAlign::Bottom: return XlsWorkbook::VAlign::Bottom;
  }
  return XlsWorkbook::VAlign::Bottom;
}

}  // namespace

XlsWorkbook RenderWorkbook(const PreparedReport& report) {
  XlsWorkbook book;
  book.SetLandscape(report.page.landscape);
  book.SetPaper(report.page.paperCode);
  const Margins& m = report.page.margins;
  auto inches = [](int units) { return units / kUnitsPerMm / 25.4; };
  book.SetMarginsInches(inches(m.left), inches(m.top), inches(m.right), inches(m.bottom));

  // Columns, shared by all pages.
  std::vector<std::pair<int, bool>> xEdges;
  {
    // A table repeats its column ranges row after row; the map keeps one entry per range, framed
    // if any box with that range is.
    std::map<std::pair<int, int>, bool> seen;  // (x, x + width) -> framed
    for (const PreparedPage& page : report.pages)
      for (const Box& b : page.boxes) {
        bool framed = report.styles[b.style].frame.Any();
        auto [it, added] = seen.try_emplace({b.x, b.x + b.width}, framed);
        if (!added) it->second = it->second || framed;
      }
    bool anyFramed = false;
    for (auto& [k, framed] : seen) anyFramed = anyFramed || framed;
    // Unframed ranges count when no box is framed at all; otherwise a title's edges would split
    // the table's columns.
    for (auto& [k, framed] : seen)
      if (framed || !anyFramed) {
        xEdges.emplace_back(k.first, true);
        xEdges.emplace_back(k.second, true);
      }
  }
  std::vector<int> cols = Cluster(xEdges);
  // No boxes, or edges that fall into one cluster, leave no column, so one as wide as the paper
  // stands in; Span needs it.
  if (cols.size() < 2) cols = {0, static_cast<int>(std::lround(report.page.WidthUnits()))};
  for (std::size_t c = 0; c + 1 < cols.size(); ++c)
    book.SetColumnWidth(static_cast<int>(c), WidthOfUnits(cols[c + 1] - cols[c]));

  // Cell formats, one per style, number format and kind.
  std::map<std::tuple<int, int, bool>, int> xfOf;
  auto xfFor = [&](const Box& b) {
    bool numeric = b.number.has_value();
    int decimals = numeric ? b.decimals : -1;
    // Text boxes are keyed with -1 decimals, whatever b.decimals says, so those of one style share
    // a format.
    auto key = std::make_tuple(static_cast<int>(b.style), decimals, numeric);
    auto it = xfOf.find(key);
    if (it != xfOf.end()) return it->second;
    const CellStyle& s = report.styles[b.style];
    XlsWorkbook::Font font;
    font.name = s.font.family;
    // Twenty twips make a point: 10 pt gives 200.
    font.heightTwips = static_cast<int>(std::lround(s.font.sizePt * 20));
    font.bold = s.font.bold;
    font.italic = s.font.italic;
    font.charset = s.font.charset == 204 ? 0xCC : static_cast<std::uint8_t>(s.font.charset);
    XlsWorkbook::CellFormat f;
    f.font = book.AddFont(font);
    if (numeric && decimals == 0) f.numberFormat = book.AddNumberFormat("0");
    else if (numeric && decimals > 0) f.numberFormat = book.AddNumberFormat("0." + std::string(decimals, '0'));
    f.hAlign = ToXls(s.hAlign);
    f.vAlign = ToXls(s.vAlign);
    f.wrap = s.wrap;
    f.left = s.frame.left;
    f.top = s.frame.top;
    f.right = s.frame.right;
    f.bottom = s.frame.bottom;
    int xf = book.AddCellFormat(f);
    xfOf.emplace(key, xf);
    return xf;
  };

  const int ncols = static_cast<int>(cols.size()) - 1;
  int rowBase = 0;
  std::vector<char> used;
  for (const PreparedPage& page : report.pages) {
    // An empty page takes no rows, and rows.front() below relies on there being an edge.
    if (page.boxes.empty()) continue;
    std::vector<std::pair<int, bool>> yEdges;
    yEdges.reserve(page.boxes.size() * 2);
    for (const Box& b : page.boxes) {
      bool framed = report.styles[b.style].frame.Any();
      yEdges.emplace_back(b.y, framed);
      yEdges.emplace_back(b.y + b.height, framed);
    }
    std::vector<int> rows = Cluster(std::move(yEdges));
    // All edges fell into one cluster; a second edge one unit below gives Span the row it needs.
    if (rows.size() < 2) rows.push_back(rows.front() + 1);
    const int nrows = static_cast<int>(rows.size()) - 1;
    if (rowBase + nrows > XlsWorkbook::kMaxRows)
      throw ReportError("the report has more rows than an Excel 97-2003 sheet holds");
    for (int r = 0; r < nrows; ++r) book.SetRowHeight(rowBase + r, TwipsOfUnits(rows[r + 1] - rows[r]));
    // Row-by-row map of this page's taken cells, indexed by r * ncols + c.
    used.assign(static_cast<std::size_t>(nrows) * ncols, 0);
    for (const Box& b : page.boxes) {
      auto [c0, c1] = Span(cols, b.x, b.x + b.width);
      auto [r0, r1] = Span(rows, b.y, b.y + b.height);
      if (used[r0 * ncols + c0]) continue;  // overlapping boxes: the first one keeps the cell
      bool free = true;
      for (int r = r0; r < r1 && free; ++r)
        for (int c = c0; c < c1 && free; ++c) free = !used[r * ncols + c];
      if (!free) {
        // The first cell is free but another is taken: the box shrinks to its first cell, so its
        // text survives and no two merged ranges overlap.
        r1 = r0 + 1;
        c1 = c0 + 1;
      }
      for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) used[r * ncols + c] = 1;
      int xf = xfFor(b);
      if (b.number) book.SetNumber(rowBase + r0, c0, *b.number, xf);
      else book.SetText(rowBase + r0, c0, b.text, xf);
      if (r1 - r0 > 1 || c1 - c0 > 1) {
        // The covered cells get the box's format too, so that its frame runs along the whole
        // merged range and not just its first cell.
        for (int r = r0; r < r1; ++r)
          for (int c = c0; c < c1; ++c)
            if (r != r0 || c != c0) book.SetBlank(rowBase + r, c, xf);
        book.Merge(rowBase + r0, c0, rowBase + r1 - 1, c1 - 1);
      }
    }
    // Page-relative rows become sheet rows through rowBase, so the next page starts right below
    // this one.
    rowBase += nrows;
  }
  return book;
}

void WriteWorkbook(const PreparedReport& report, const std::string& path) { RenderWorkbook(report).Save(path); }

}  // namespace report
