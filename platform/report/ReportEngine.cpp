// The layout of the bands on pages. Page n starts at the top margin; page 1 carries the report
// title first; every page then carries the page header, as many data rows of the fixed band
// height as fit above the page footer, and the page footer at the bottom margin.
// Invariants: a page holds at least one data row when any row remains (a band taller than the
// free space still goes on an empty page); the footer's y is the same on every page.
#include "report/ReportEngine.h"

#include <cmath>

namespace report {
namespace {

class Preparer {
 public:
  Preparer(const ReportTemplate& t, ReportDataSet* data, ProgressSink* progress, char separator)
      : t_(t), data_(data), progress_(progress), separator_(separator) {
    title_ = t.FindBand(BandKind::ReportTitle);
    header_ = t.FindBand(BandKind::PageHeader);
    master_ = t.FindBand(BandKind::MasterData);
    footer_ = t.FindBand(BandKind::PageFooter);
    top_ = t.page.margins.top;
    int bottom = static_cast<int>(std::lround(t.page.HeightUnits())) - t.page.margins.bottom;
    footerTop_ = bottom - (footer_ ? footer_->height : 0);
  }

  PrepareStatus Run(PreparedReport& out) {
    out.name = t_.name;
    out.page = t_.page;
    out.styles.clear();
    out.pages.clear();
    for (const BandTemplate* b : {title_, header_, master_, footer_})
      if (b)
        for (const MemoTemplate& m : b->memos) styleOf_.push_back(StyleIndex(out.styles, m.style));
    if (master_ && data_)
      for (const MemoTemplate& m : master_->memos) fieldOf_.push_back(m.IsData() ? data_->FieldIndex(m.field) : -1);

    int totalPages = 0;
    if (t_.passes >= 2) {
      if (!Walk(1, nullptr, 0, totalPages)) return PrepareStatus::Cancelled;
    }
    int pages = 0;
    if (!Walk(t_.passes >= 2 ? 2 : 1, &out, totalPages, pages)) {
      out.pages.clear();
      return PrepareStatus::Cancelled;
    }
    return PrepareStatus::Ready;
  }

 private:
  static std::uint16_t StyleIndex(std::vector<CellStyle>& styles, const CellStyle& s) {
    for (std::size_t i = 0; i < styles.size(); ++i)
      if (styles[i] == s) return static_cast<std::uint16_t>(i);
    styles.push_back(s);
    return static_cast<std::uint16_t>(styles.size() - 1);
  }

  // Index of a band's first memo in styleOf_.
  std::size_t FirstMemo(const BandTemplate* band) const {
    std::size_t n = 0;
    for (const BandTemplate* b : {title_, header_, master_, footer_}) {
      if (b == band) return n;
      if (b) n += b->memos.size();
    }
    return n;
  }

  // The box of memo m of a band printed at y, with its style; no text yet.
  Box PlacedBox(const MemoTemplate& m, int y, std::size_t memoIndex) const {
    return Box{m.x, y + m.y, m.width, m.height, styleOf_[memoIndex], {}, std::nullopt, -1};
  }

  void PutStatic(const BandTemplate* band, int y, int page, int totalPages) {
    if (!out_) return;
    std::size_t s = FirstMemo(band);
    auto& boxes = out_->pages.back().boxes;
    for (std::size_t i = 0; i < band->memos.size(); ++i) {
      const MemoTemplate& m = band->memos[i];
      Box b = PlacedBox(m, y, s + i);
      b.text = ExpandPageVariables(m.text, page, totalPages);
      boxes.push_back(std::move(b));
    }
  }

  void PutRow(int y) {
    if (!out_) return;
    std::size_t s = FirstMemo(master_);
    auto& boxes = out_->pages.back().boxes;
    for (std::size_t i = 0; i < master_->memos.size(); ++i) {
      const MemoTemplate& m = master_->memos[i];
      Box b = PlacedBox(m, y, s + i);
      if (m.IsData()) {
        CellValue c = FormatValue(m.rule, data_->Value(fieldOf_[i]), separator_);
        b.text = std::move(c.text);
        b.number = c.number;
        b.decimals = static_cast<std::int8_t>(c.decimals);
      } else {
        b.text = m.text;
      }
      boxes.push_back(std::move(b));
    }
  }

  void BeginPage(int& page, int totalPages) {
    ++page;
    if (out_) {
      out_->pages.emplace_back();
      out_->pages.back().boxes.reserve(boxesPerPage_);
    }
    y_ = top_;
    if (page == 1 && title_) {
      PutStatic(title_, y_, page, totalPages);
      y_ += title_->height;
    }
    if (header_) {
      PutStatic(header_, y_, page, totalPages);
      y_ += header_->height;
    }
    rowsOnPage_ = 0;
  }

  void EndPage(int page, int totalPages) {
    if (footer_) PutStatic(footer_, footerTop_, page, totalPages);
    if (out_ && boxesPerPage_ < out_->pages.back().boxes.size()) boxesPerPage_ = out_->pages.back().boxes.size();
  }

  // One pass over the data set; `pages` receives the page count. False when cancelled.
  bool Walk(int pass, PreparedReport* out, int totalPages, int& pages) {
    out_ = out;
    if (out_) out_->pages.reserve(totalPages);
    pages = 0;
    BeginPage(pages, totalPages);
    if (master_ && data_) {
      long row = 0;
      data_->First();
      while (!data_->Eof()) {
        if (progress_ && !progress_->Step(pass, pages, row)) return false;
        if (rowsOnPage_ > 0 && y_ + master_->height > footerTop_) {
          EndPage(pages, totalPages);
          BeginPage(pages, totalPages);
        }
        PutRow(y_);
        y_ += master_->height;
        ++rowsOnPage_;
        ++row;
        data_->Next();
      }
    }
    EndPage(pages, totalPages);
    return true;
  }

  const ReportTemplate& t_;
  ReportDataSet* data_;
  ProgressSink* progress_;
  char separator_;
  const BandTemplate *title_, *header_, *master_, *footer_;
  int top_ = 0, footerTop_ = 0;
  std::vector<std::uint16_t> styleOf_;  // per memo of the bands in print order
  std::vector<int> fieldOf_;            // per memo of the master band
  PreparedReport* out_ = nullptr;
  int y_ = 0;
  int rowsOnPage_ = 0;
  std::size_t boxesPerPage_ = 0;
};

}  // namespace

AnsiString ExpandPageVariables(const AnsiString& text, int page, int totalPages) {
  if (text.find('[') == AnsiString::npos) return text;
  AnsiString out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 7, "[PAGE#]") == 0) {
      out += std::to_string(page);
      i += 7;
    } else if (text.compare(i, 12, "[TOTALPAGES]") == 0) {
      out += std::to_string(totalPages);
      i += 12;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

PrepareStatus Prepare(const ReportTemplate& tmpl, ReportDataSet* data, ProgressSink* progress,
                      PreparedReport& out, char systemSeparator) {
  Preparer p(tmpl, data, progress, systemSeparator);
  if (data) data->DisableControls();
  try {
    PrepareStatus s = p.Run(out);
    if (data) data->EnableControls();
    return s;
  } catch (...) {
    out.pages.clear();
    if (data) data->EnableControls();
    throw;
  }
}

}  // namespace report
