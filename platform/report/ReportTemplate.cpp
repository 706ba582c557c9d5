// Reader of the template files: one statement per line ("page", "margins", "band", "memo"),
// each a keyword, an optional name and key=value pairs; values with blanks are quoted.
#include "report/ReportTemplate.h"

#include <QFile>

#include <charconv>
#include <map>
#include <optional>

// Q_INIT_RESOURCE declares a function of the global namespace, so it can't be used inside
// namespace report; this wrapper makes it callable from there.
static void InitReportResources() { Q_INIT_RESOURCE(reports); }

namespace report {
namespace {

// One line of the template split into words. Reader removes values as they are read, so what
// remains at the end are keys that nobody asked for.
struct Statement {
  int line = 0;
  std::string keyword;
  std::string name;
  std::map<std::string, std::string> values;
};

// Being noreturn, it lets value-returning functions such as ParseColour and Choice end in a call
// to it without a return.
[[noreturn]] void Fail(int line, const std::string& what) {
  throw TemplateError("report template, line " + std::to_string(line) + ": " + what);
}

// Splits a line at blanks. The first bare word is the keyword, the second the name, and a third is
// an error; key=value pairs may stand between them. For example, memo total x=5 text="a b" gives
// keyword memo, name total, x as 5 and text as a b. No blank may stand beside the equals sign: in
// x= 5 the value is empty and 5 becomes a bare word.
Statement Tokenize(std::string_view text, int line) {
  Statement st;
  st.line = line;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
  };
  bool first = true;
  while (true) {
    skipBlanks();
    if (i >= text.size()) break;
    std::size_t start = i;
    while (i < text.size() && text[i] != '=' && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
    std::string key(text.substr(start, i - start));
    if (i < text.size() && text[i] == '=') {
      ++i;
      std::string value;
      if (i < text.size() && text[i] == '"') {
        ++i;
        bool closed = false;
        while (i < text.size()) {
          char c = text[i++];
          // A backslash takes the next character literally, whatever it is, so \" puts a quote
          // into the value without ending it and \n gives a plain n.
          if (c == '\\' && i < text.size()) {
            value.push_back(text[i++]);
          } else if (c == '"') {
            closed = true;
            break;
          } else {
            value.push_back(c);
          }
        }
        if (!closed) Fail(line, "unterminated quoted value of '" + key + "'");
      } else {
        std::size_t vs = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
        value = std::string(text.substr(vs, i - vs));
      }
      // Without this check the map would silently keep the later value.
      if (st.values.count(key)) Fail(line, "'" + key + "' given twice");
      st.values[key] = value;
    } else if (first) {
      st.keyword = key;
    } else if (st.name.empty()) {
      st.name = key;
    } else {
      Fail(line, "unexpected word '" + key + "'");
    }
    // Cleared after a pair too, so a line that starts with key=value has an empty keyword, which
    // ParseTemplate rejects as an unknown statement.
    first = false;
  }
  return st;
}

// Takes the two names or exactly # and six hex digits, red in the highest byte: #00FF80 gives
// 0x00FF80.
std::uint32_t ParseColour(int line, const std::string& key, const std::string& v) {
  if (v == "black") return 0x000000;
  if (v == "white") return 0xFFFFFF;
  if (v.size() == 7 && v[0] == '#') {
    std::uint32_t c = 0;
    // from_chars stops at the first character that is no hex digit, so the end pointer has to be
    // checked as well: #12GG00 would otherwise pass as 0x12.
    auto res = std::from_chars(v.data() + 1, v.data() + 7, c, 16);
    if (res.ec == std::errc() && res.ptr == v.data() + 7) return c;
  }
  Fail(line, "'" + key + "' is no colour: " + v);
}

// Typed access to the values of one statement. Each read takes its key out of the statement, which
// is how Done can tell unknown keys, so a statement's reads must all come before Done. Overloads
// with a default make a key optional; those without one fail when it is missing.
class Reader {
 public:
  explicit Reader(Statement& st) : st_(st) {}

  bool Has(const std::string& key) const { return st_.values.count(key) != 0; }
  std::string Text(const std::string& key) {
    auto it = st_.values.find(key);
    if (it == st_.values.end()) Fail(st_.line, "'" + key + "' missing in '" + st_.keyword + "'");
    // The value is copied before the erase destroys the string it points to.
    std::string v = it->second;
    st_.values.erase(it);
    return v;
  }
  std::string Text(const std::string& key, const std::string& def) { return Has(key) ? Text(key) : def; }
  // The value of key as a number of type T; what names the kind in the failure message.
  template <typename T>
  T Number(const std::string& key, const char* what) {
    std::string v = Text(key);
    T n{};
    // The whole text must be consumed, so 12mm is refused, as is 12.5 where an int is wanted; a
    // number too large for T fails through ec. The decimal point is a dot whatever the locale.
    auto res = std::from_chars(v.data(), v.data() + v.size(), n);
    if (res.ec != std::errc() || res.ptr != v.data() + v.size()) Fail(st_.line, "'" + key + "' is no " + what + ": " + v);
    return n;
  }
  int Int(const std::string& key) { return Number<int>(key, "whole number"); }
  int Int(const std::string& key, int def) { return Has(key) ? Int(key) : def; }
  double Real(const std::string& key) { return Number<double>(key, "number"); }
  double Real(const std::string& key, double def) { return Has(key) ? Real(key) : def; }
  bool Flag(const std::string& key, bool def) {
    if (!Has(key)) return def;
    std::string v = Text(key);
    if (v == "yes") return true;
    if (v == "no") return false;
    Fail(st_.line, "'" + key + "' must be yes or no: " + v);
  }
  std::uint32_t Colour(const std::string& key, std::uint32_t def) {
    return Has(key) ? ParseColour(st_.line, key, Text(key)) : def;
  }
  // An optional colour that may also be "none".
  std::optional<std::uint32_t> ColourOrNone(const std::string& key) {
    // A missing key and the word none both come back as no colour.
    if (!Has(key)) return std::nullopt;
    std::string v = Text(key);
    if (v == "none") return std::nullopt;
    return ParseColour(st_.line, key, v);
  }
  template <class E>
  E Choice(const std::string& key, std::initializer_list<std::pair<const char*, E>> options) {
    // There is no default: the key must be present and its value must match an option exactly,
    // letter case included.
    std::string v = Text(key);
    for (auto& [n, e] : options)
      if (v == n) return e;
    Fail(st_.line, "'" + key + "' has an unknown value: " + v);
  }
  void Done() {
    // The map is sorted, so with several unknown keys the message names the alphabetically first.
    if (!st_.values.empty()) Fail(st_.line, "unknown key '" + st_.values.begin()->first + "'");
  }
  int Line() const { return st_.line; }

 private:
  Statement& st_;
};

// Turns one memo line into a cell. Size and font size must be positive, but the position isn't
// checked against the band or the page.
MemoTemplate ReadMemo(Statement& st) {
  Reader r(st);
  MemoTemplate m;
  m.name = st.name;
  if (m.name.empty()) Fail(st.line, "memo without a name");
  m.x = r.Int("x");
  m.y = r.Int("y");
  m.width = r.Int("width");
  m.height = r.Int("height");
  if (m.width <= 0 || m.height <= 0) Fail(st.line, "memo of no size");
  CellStyle& s = m.style;
  s.font.family = r.Text("font");
  s.font.sizePt = r.Real("size");
  if (s.font.sizePt <= 0) Fail(st.line, "font of no size");
  s.font.bold = r.Flag("bold", false);
  s.font.italic = r.Flag("italic", false);
  s.font.color = r.Colour("color", 0x000000);
  s.font.charset = r.Int("charset", 204);
  s.hAlign = r.Choice<HAlign>("align", {{"left", HAlign::Left}, {"center", HAlign::Center}, {"right", HAlign::Right}});
  s.vAlign = r.Choice<VAlign>("valign", {{"top", VAlign::Top}, {"center", VAlign::Center}, {"bottom", VAlign::Bottom}});
  std::string frame = r.Text("frame");
  if (frame == "all") {
    s.frame.left = s.frame.top = s.frame.right = s.frame.bottom = true;
  } else if (frame != "none") {
    std::size_t p = 0;
    // For left,top the first round takes left and moves p to 5, the second takes top, finds no
    // further comma and stops. The comparison is <= so that a trailing comma yields one more,
    // empty side, which is then refused as unknown.
    while (p <= frame.size()) {
      std::size_t q = frame.find(',', p);
      std::string side = frame.substr(p, q == std::string::npos ? std::string::npos : q - p);
      if (side == "left") s.frame.left = true;
      else if (side == "top") s.frame.top = true;
      else if (side == "right") s.frame.right = true;
      else if (side == "bottom") s.frame.bottom = true;
      else Fail(st.line, "unknown frame side: " + side);
      if (q == std::string::npos) break;
      p = q + 1;
    }
  }
  s.frame.width = r.Real("frame-width", 1);
  s.frame.color = r.Colour("frame-color", 0x000000);
  s.fill = r.ColourOrNone("fill");
  s.wrap = r.Flag("wrap", true);
  s.lineSpacing = r.Int("spacing", 2);
  s.gapX = r.Int("gap-x", 2);
  s.gapY = r.Int("gap-y", 1);
  if (r.Has("field")) {
    m.field = r.Text("field");
    if (m.field.empty()) Fail(st.line, "empty field name");
    // The rule is read only for a data memo, so a rule beside static text is left over and Done
    // reports it.
    std::string rule = r.Text("rule", "as-is");
    auto parsed = ParseValueRule(rule);
    if (!parsed) Fail(st.line, "unknown value rule: " + rule);
    m.rule = *parsed;
    // Checked before Done, which would otherwise call text an unknown key.
    if (r.Has("text")) Fail(st.line, "a memo has either text or field");
  } else {
    // Static text becomes Windows-1251 here, once, while the field name keeps the file's encoding.
    m.text = rtl::Utf8ToCp1251(r.Text("text"));
  }
  r.Done();
  return m;
}

}  // namespace

// Returns null when the template has no such band. The pointer leads into the bands vector, so it
// is invalid once a band is added.
const BandTemplate* ReportTemplate::FindBand(BandKind kind) const {
  for (const auto& b : bands)
    if (b.kind == kind) return &b;
  return nullptr;
}

// Reads line by line and stops at the first error with an exception, so a caller never gets a
// half-read template. Page and margins may come anywhere, but a memo needs its band before it.
ReportTemplate ParseTemplate(std::string_view text) {
  ReportTemplate t;
  bool havePage = false, haveMargins = false;
  int line = 0;
  std::size_t pos = 0;
  // Setting pos past the end marks the last line as done. Hence an empty text still counts as one
  // blank line, and so does whatever follows a final line break.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view ln = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    ++line;
    std::size_t first = ln.find_first_not_of(" \t\r");
    // A # starts a comment only as the first character after blanks; further on it belongs to a
    // value such as a colour.
    if (first == std::string_view::npos || ln[first] == '#') continue;
    Statement st = Tokenize(ln, line);
    Reader r(st);
    if (st.keyword == "report") {
      t.name = st.name;
      r.Done();
    } else if (st.keyword == "page") {
      PageSetup& p = t.page;
      p.paperCode = r.Int("paper");
      p.widthMm = r.Real("width-mm");
      p.heightMm = r.Real("height-mm");
      p.landscape = r.Choice<bool>("orientation", {{"landscape", true}, {"portrait", false}});
      p.columns = r.Int("columns", 1);
      t.passes = r.Int("passes", 2);
      // Layout handles a single column and one or two passes, so other settings are refused here
      // rather than ignored.
      if (p.widthMm <= 0 || p.heightMm <= 0 || p.columns != 1 || t.passes < 1 || t.passes > 2)
        Fail(line, "unsupported page");
      r.Done();
      havePage = true;
    } else if (st.keyword == "margins") {
      // Braces guarantee evaluation from left to right, so with several margins missing the
      // message names the first in this order.
      t.page.margins = {r.Int("left"), r.Int("top"), r.Int("right"), r.Int("bottom")};
      r.Done();
      haveMargins = true;
    } else if (st.keyword == "band") {
      BandTemplate b;
      b.name = st.name;
      b.kind = r.Choice<BandKind>("kind", {{"report-title", BandKind::ReportTitle},
                                           {"page-header", BandKind::PageHeader},
                                           {"master-data", BandKind::MasterData},
                                           {"page-footer", BandKind::PageFooter}});
      b.height = r.Int("height");
      if (b.height <= 0) Fail(line, "band of no height");
      // Only a master band reads dataset; on another kind the key remains and Done rejects it.
      if (b.kind == BandKind::MasterData) b.dataSet = r.Text("dataset");
      r.Done();
      // FindBand returns the first match, so a second band of a kind would never be printed.
      if (t.FindBand(b.kind)) Fail(line, "a second band of the same kind");
      t.bands.push_back(std::move(b));
    } else if (st.keyword == "memo") {
      if (t.bands.empty()) Fail(line, "memo before any band");
      // A memo joins the band read last, which makes the order of lines in the file significant.
      t.bands.back().memos.push_back(ReadMemo(st));
    } else {
      Fail(line, "unknown statement '" + st.keyword + "'");
    }
  }
  // Known only after the last line, so the message carries that line's number. A template without
  // bands passes.
  if (!havePage || !haveMargins) Fail(line, "the page or its margins are missing");
  return t;
}

ReportTemplate LoadTemplateFile(const std::string& path) {
  // QFile opens resource paths starting with a colon as well as disk files, so built-in templates
  // load the same way.
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw TemplateError("cannot read the report template " + path);
  QByteArray bytes = f.readAll();
  // The view points into bytes, which lives until parsing has returned; the result holds its own
  // strings.
  return ParseTemplate(std::string_view(bytes.constData(), bytes.size()));
}

ReportTemplate LoadBuiltInTemplate(const std::string& name) {
  // The resources must be registered before the path below can be opened. The name main_archive
  // leads to :/reports/main_archive.report, and an unknown name throws TemplateError.
  InitReportResources();
  return LoadTemplateFile(":/reports/" + name + ".report");
}

}  // namespace report
