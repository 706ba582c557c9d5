// TDbfParser: tokenizer, recursive-descent compiler and tree evaluator of the filter language
// (grammar in Dbf_prscore.h). Types are checked while compiling, so evaluation cannot fail.
#include "dbf/Dbf_prscore.h"

#include <charconv>
#include <cstring>

#include "db/Classes.h"
#include "db/FieldDefs.h"
#include "dbf/Dbf_common.h"

namespace dbf {

// Compiles filter text into a tree of nodes and computes the tree's value straight from a record's
// bytes. ParseExpression runs a Compiler over the text: Advance cuts one token at a time, and the
// Parse methods call each other and hand up owned nodes whose type is already settled.
// ExtractFromBuffer then packs the current settings into an EvalContext and lets Eval walk the
// tree, with ReadField decoding fields and Relation comparing. Field nodes point into the parser's
// own field list, so that list must not change while a tree exists.
unsigned char AnsiUpperChar(unsigned char c) {
  return static_cast<unsigned char>(db::AnsiUpperChar(static_cast<char>(c)));
}

AnsiString AnsiUpperText(std::string_view s) { return db::AnsiUpperCase(s); }

// Bytes are compared by their upper-cased codes; when one text begins the other, the shorter sorts
// first, so "ab" against "ABC" gives -1.
int AnsiCompareTextCI(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = AnsiUpperChar(static_cast<unsigned char>(a[i]));
    unsigned char y = AnsiUpperChar(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {

enum class Op { kField, kString, kNumber, kBool, kNot, kAnd, kOr, kNeg, kConcat, kAdd, kEq, kExactEq, kNe, kLt, kLe, kGt, kGe };

enum class TokKind { kEnd, kName, kString, kNumber, kTrue, kFalse, kAnd, kOr, kNot, kLParen, kRParen, kMinus, kPlus, kRel };

struct Token {
  TokKind kind = TokKind::kEnd;
  Op rel = Op::kEq;
  AnsiString text;
  double number = 0;
  int pos = 1;  // 1-based position in the text
};

// Letters are judged in Windows-1251: 0xC0 and up are the Cyrillic А to я, while Ё (0xA8) and ё
// (0xB8) lie outside that run and need their own tests.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0xC0 || c == 0xA8 || c == 0xB8;
}
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Serves both literals and numeric fields and raises nothing: blank text, text with something left
// over such as "12x", and a value out of range for a double give 0.
double ParseNumberText(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == 0)) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == 0)) --e;
  if (b == e) return 0;
  const char* first = s.data() + b;
  if (*first == '+') ++first;
  double v = 0;
  auto r = std::from_chars(first, s.data() + e, v);
  if (r.ec != std::errc() || r.ptr != s.data() + e) return 0;
  return v;
}

std::uint64_t ReadBigEndian(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
std::uint64_t ReadLittleEndian(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// op decides which members count; kNot and kNeg leave right empty.
struct TDbfParser::Node {
  Op op = Op::kBool;
  TExpressionType type = etUnknown;
  const TDbfParserField* field = nullptr;
  AnsiString text;
  double number = 0;
  bool boolean = false;
  std::unique_ptr<Node> left, right;
};

namespace {

// Builds the tree from the text; raises EDbfError naming the position on the first fault.
class Compiler {
 public:
  Compiler(const AnsiString& text, const std::vector<TDbfParserField>& fields) : text_(text), fields_(fields) {}

  // Each Parse method starts with tok_ on its first token and leaves it on the first token it did
  // not use. Leftovers therefore show up here: "A=1 B=2" stops at B, position 5.
  std::unique_ptr<TDbfParser::Node> Compile() {
    Advance();
    if (tok_.kind == TokKind::kEnd) Fail(tok_.pos, "expression expected");
    auto n = ParseOr();
    if (tok_.kind != TokKind::kEnd) Fail(tok_.pos, "operator or end of expression expected");
    return n;
  }

 private:
  using NodeP = std::unique_ptr<TDbfParser::Node>;

  [[noreturn]] void Fail(int pos, const char* why) {
    throw EDbfError(db::Format("Error in expression \"%s\" at position %d: %s.", {text_, pos, why}));
  }

  // Afterwards tok_ is the next token and pos_ stands just behind it. At the end of the text tok_
  // is kEnd, one position past the last character.
  void Advance() {
    const std::size_t n = text_.size();
    while (pos_ < n && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) ++pos_;
    tok_ = Token{};
    tok_.pos = static_cast<int>(pos_) + 1;
    if (pos_ >= n) return;
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '\'' || c == '"') {
      // A quote cannot be escaped, so a text holding one kind of quote has to be enclosed in the
      // other.
      std::size_t end = text_.find(static_cast<char>(c), pos_ + 1);
      if (end == AnsiString::npos) Fail(tok_.pos, "text without its closing quote");
      tok_.kind = TokKind::kString;
      tok_.text = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return;
    }
    // A dot belongs to a number only when a digit follows, so ".5" is a number and "5.AND." splits
    // into 5 and the word .AND.
    if (IsDigit(c) || (c == '.' && pos_ + 1 < n && IsDigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      std::size_t b = pos_;
      while (pos_ < n && IsDigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (pos_ < n && text_[pos_] == '.' && pos_ + 1 < n && IsDigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
        ++pos_;
        while (pos_ < n && IsDigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      }
      if (pos_ < n && IsNameStart(static_cast<unsigned char>(text_[pos_]))) Fail(static_cast<int>(pos_) + 1, "malformed number");
      tok_.kind = TokKind::kNumber;
      tok_.number = ParseNumberText(std::string_view(text_).substr(b, pos_ - b));
      return;
    }
    if (c == '.') {
      // .AND. .OR. .NOT. .T. .F. (also .Y. .N.)
      std::size_t end = text_.find('.', pos_ + 1);
      if (end == AnsiString::npos) Fail(tok_.pos, "unknown operator");
      AnsiString word = AnsiUpperText(std::string_view(text_).substr(pos_ + 1, end - pos_ - 1));
      if (word == "AND") tok_.kind = TokKind::kAnd;
      else if (word == "OR") tok_.kind = TokKind::kOr;
      else if (word == "NOT") tok_.kind = TokKind::kNot;
      else if (word == "T" || word == "Y") tok_.kind = TokKind::kTrue;
      else if (word == "F" || word == "N") tok_.kind = TokKind::kFalse;
      else Fail(tok_.pos, "unknown operator");
      pos_ = end + 1;
      return;
    }
    if (IsNameStart(c)) {
      std::size_t b = pos_;
      while (pos_ < n && IsNameChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      tok_.kind = TokKind::kName;
      tok_.text = text_.substr(b, pos_ - b);
      return;
    }
    auto next = pos_ + 1 < n ? text_[pos_ + 1] : '\0';
    switch (c) {
      case '(': tok_.kind = TokKind::kLParen; ++pos_; return;
      case ')': tok_.kind = TokKind::kRParen; ++pos_; return;
      case '-': tok_.kind = TokKind::kMinus; ++pos_; return;
      case '+': tok_.kind = TokKind::kPlus; ++pos_; return;
      case '#': tok_.kind = TokKind::kRel; tok_.rel = Op::kNe; ++pos_; return;
      case '=':
        tok_.kind = TokKind::kRel;
        if (next == '=') { tok_.rel = Op::kExactEq; pos_ += 2; } else { tok_.rel = Op::kEq; ++pos_; }
        return;
      case '!':
        if (next == '=') { tok_.kind = TokKind::kRel; tok_.rel = Op::kNe; pos_ += 2; return; }
        break;
      case '<':
        tok_.kind = TokKind::kRel;
        if (next == '>') { tok_.rel = Op::kNe; pos_ += 2; }
        else if (next == '=') { tok_.rel = Op::kLe; pos_ += 2; }
        else { tok_.rel = Op::kLt; ++pos_; }
        return;
      case '>':
        tok_.kind = TokKind::kRel;
        if (next == '=') { tok_.rel = Op::kGe; pos_ += 2; } else { tok_.rel = Op::kGt; ++pos_; }
        return;
      default: break;
    }
    Fail(tok_.pos, "unexpected character");
  }

  NodeP Binary(Op op, NodeP l, NodeP r, TExpressionType t) {
    auto n = std::make_unique<TDbfParser::Node>();
    n->op = op;
    n->type = t;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }

  void NeedBoolean(const NodeP& n, int pos) {
    if (n->type != etBoolean) Fail(pos, "condition expected");
  }

  // conditions { word condition }, the conditions parsed by `next`.
  NodeP ParseConditions(TokKind word, Op op, NodeP (Compiler::*next)()) {
    int pos = tok_.pos;
    auto l = (this->*next)();
    while (tok_.kind == word) {
      // The left side is checked only once a joining word follows. Without one, any type passes
      // through unchanged, which lets a parenthesised sum or a whole non-boolean expression go
      // through ParseOr.
      NeedBoolean(l, pos);
      Advance();
      int rpos = tok_.pos;
      auto r = (this->*next)();
      NeedBoolean(r, rpos);
      l = Binary(op, std::move(l), std::move(r), etBoolean);
    }
    return l;
  }

  // ParseOr is built on ParseAnd, so .AND. binds tighter: A .OR. B .AND. C means A .OR. (B .AND.
  // C).
  NodeP ParseOr() { return ParseConditions(TokKind::kOr, Op::kOr, &Compiler::ParseAnd); }
  NodeP ParseAnd() { return ParseConditions(TokKind::kAnd, Op::kAnd, &Compiler::ParseNot); }

  // The operand reaches as far as a whole relation, so .NOT. A = 1 negates the comparison, not A.
  NodeP ParseNot() {
    if (tok_.kind == TokKind::kNot) {
      Advance();
      int pos = tok_.pos;
      auto operand = ParseNot();
      NeedBoolean(operand, pos);
      return Binary(Op::kNot, std::move(operand), nullptr, etBoolean);
    }
    return ParseRelation();
  }

  // Takes at most one comparison: in "A=1=2" the second "=" is left over and Compile refuses it at
  // position 4.
  NodeP ParseRelation() {
    auto l = ParseSum();
    if (tok_.kind != TokKind::kRel) return l;
    Op op = tok_.rel;
    int opPos = tok_.pos;
    Advance();
    auto r = ParseSum();
    // This check lets Relation choose the way of comparing from the left value's type alone.
    if (l->type != r->type) Fail(opPos, "operands of different types");
    if (l->type == etBoolean && op != Op::kEq && op != Op::kExactEq && op != Op::kNe)
      Fail(opPos, "conditions can only be compared for equality");
    return Binary(op, std::move(l), std::move(r), etBoolean);
  }

  // Texts joined (blanks kept, as dBase's "+" does) or numbers added.
  NodeP ParseSum() {
    auto l = ParseOperand();
    while (tok_.kind == TokKind::kPlus) {
      int opPos = tok_.pos;
      Advance();
      auto r = ParseOperand();
      if (l->type != r->type) Fail(opPos, "operands of different types");
      if (l->type != etString && l->type != etFloat) Fail(opPos, "only texts and numbers can be added");
      // The type is copied first because l is moved from in the same call, and the order in which
      // arguments are evaluated is not fixed.
      const TExpressionType t = l->type;
      l = Binary(t == etString ? Op::kConcat : Op::kAdd, std::move(l), std::move(r), t);
    }
    return l;
  }

  NodeP ParseOperand() {
    auto n = std::make_unique<TDbfParser::Node>();
    switch (tok_.kind) {
      case TokKind::kString:
        n->op = Op::kString;
        n->type = etString;
        n->text = tok_.text;
        Advance();
        return n;
      case TokKind::kNumber:
        n->op = Op::kNumber;
        n->type = etFloat;
        n->number = tok_.number;
        Advance();
        return n;
      case TokKind::kTrue:
      case TokKind::kFalse:
        n->op = Op::kBool;
        n->type = etBoolean;
        n->boolean = tok_.kind == TokKind::kTrue;
        Advance();
        return n;
      // The sign takes just the next operand, so -A+B is (-A)+B. There is no subtraction: in "A-1"
      // the sum ends after A and Compile refuses the minus at position 2.
      case TokKind::kMinus: {
        Advance();
        int pos = tok_.pos;
        auto operand = ParseOperand();
        if (operand->type != etFloat) Fail(pos, "number expected after the minus sign");
        return Binary(Op::kNeg, std::move(operand), nullptr, etFloat);
      }
      case TokKind::kLParen: {
        Advance();
        auto inner = ParseOr();
        if (tok_.kind != TokKind::kRParen) Fail(tok_.pos, "closing parenthesis expected");
        Advance();
        return inner;
      }
      case TokKind::kName: {
        const TDbfParserField* f = nullptr;
        // Should two fields share a name, the first one in the list wins.
        for (const auto& fd : fields_)
          if (AnsiCompareTextCI(fd.Name, tok_.text) == 0) { f = &fd; break; }
        if (!f) Fail(tok_.pos, "unknown field name");
        n->op = Op::kField;
        n->field = f;
        // The letters accepted here must match the cases of ReadField, which gives etUnknown for
        // the others. 'D' counts as text, so a date field is compared with a quoted text, not a
        // number.
        switch (AnsiUpperChar(static_cast<unsigned char>(f->NativeFieldType))) {
          case 'C': case 'D': n->type = etString; break;
          case 'N': case 'F': case 'I': case '+': case 'O': case 'Y': n->type = etFloat; break;
          case 'L': n->type = etBoolean; break;
          default: Fail(tok_.pos, "field of a type that expressions cannot use");
        }
        Advance();
        return n;
      }
      case TokKind::kEnd: Fail(tok_.pos, "operand expected at the end of the expression");
      default: Fail(tok_.pos, "operand expected");
    }
  }

  const AnsiString& text_;
  const std::vector<TDbfParserField>& fields_;
  std::size_t pos_ = 0;
  Token tok_;
};

struct EvalContext {
  const char* record;
  bool raw, partial, ci;
  const std::function<void(AnsiString&)>* translator;
};

TExpressionValue Eval(const TDbfParser::Node& n, const EvalContext& cx);

// The record must reach at least Offset + Size for each field the tree reads, as no length is
// passed in to check against.
void ReadField(const TDbfParserField& f, const EvalContext& cx, TExpressionValue& v) {
  const char* p = cx.record + f.Offset;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  switch (AnsiUpperChar(static_cast<unsigned char>(f.NativeFieldType))) {
    case 'C':
    case 'D': {
      v.Type = etString;
      std::size_t len = static_cast<std::size_t>(f.Size);
      // Trailing blanks and zero bytes both count as padding; raw mode keeps them, so the same
      // field may stop matching a literal.
      if (!cx.raw)
        while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\0')) --len;
      v.String.assign(p, len);
      // The translator gets the text already trimmed. The last test matters because calling an
      // empty std::function throws.
      if (!cx.raw && cx.translator && *cx.translator) (*cx.translator)(v.String);
      return;
    }
    case 'L':
      v.Type = etBoolean;
      v.Boolean = f.Size > 0 && (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y');
      return;
    case 'N':
    case 'F':
      v.Type = etFloat;
      v.Float = ParseNumberText(std::string_view(p, static_cast<std::size_t>(f.Size)));
      return;
    case 'I':
    case '+': {
      v.Type = etFloat;
      if (f.Size < 4) { v.Float = 0; return; }
      if (f.FoxPro) {
        v.Float = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadLittleEndian(u, 4)));
      } else {
        // Outside FoxPro the number is stored high byte first with its sign bit flipped: 80 00 00
        // 05 gives 5 and 7F FF FF FF gives -1. Four zero bytes read as 0 rather than as the lowest
        // integer.
        auto raw = static_cast<std::uint32_t>(ReadBigEndian(u, 4));
        v.Float = raw == 0 ? 0 : static_cast<std::int32_t>(raw ^ 0x80000000u);
      }
      return;
    }
    case 'O': {
      v.Type = etFloat;
      if (f.Size < 8) { v.Float = 0; return; }
      // A set top bit marks a non-negative number and is simply cleared; a clear one marks a
      // negative number, stored with all bits inverted. BF F0 and six zero bytes give 1.0; 40 0F
      // and six FF bytes give -1.0.
      std::uint64_t bits = ReadBigEndian(u, 8);
      // Eight zero bytes must be caught first, since inverting them would give a NaN.
      if (bits == 0) { v.Float = 0; return; }
      if (static_cast<std::int64_t>(bits) >= 0) bits = ~bits;
      else bits &= ~(std::uint64_t(1) << 63);
      std::memcpy(&v.Float, &bits, sizeof v.Float);
      return;
    }
    case 'Y': {
      v.Type = etFloat;
      if (f.Size < 8) { v.Float = 0; return; }
      // The field holds a signed count of ten-thousandths: 12500 gives 1.25.
      v.Float = static_cast<double>(static_cast<std::int64_t>(ReadLittleEndian(u, 8))) / 10000.0;
      return;
    }
    default:
      v.Type = etUnknown;
      return;
  }
}

int CompareStrings(const AnsiString& a, const AnsiString& b, bool ci) {
  if (ci) return AnsiCompareTextCI(a, b);
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool StringsEqual(const AnsiString& a, const AnsiString& b, bool ci, bool partial) {
  // Partial match: the left text only has to begin with the right one.
  if (partial && b.size() < a.size()) {
    std::string_view head(a.data(), b.size());
    return ci ? AnsiCompareTextCI(head, b) == 0 : head == std::string_view(b);
  }
  return CompareStrings(a, b, ci) == 0;
}

bool Relation(Op op, const TExpressionValue& l, const TExpressionValue& r, const EvalContext& cx) {
  int c = 0;
  switch (l.Type) {
    case etString:
      // Partial matching touches only = and <>. The other operators compare whole texts, so with
      // it on "Smithson" is both equal to and greater than 'Smith'.
      if (op == Op::kEq) return StringsEqual(l.String, r.String, cx.ci, cx.partial);
      if (op == Op::kNe) return !StringsEqual(l.String, r.String, cx.ci, cx.partial);
      if (op == Op::kExactEq) return CompareStrings(l.String, r.String, cx.ci) == 0;
      c = CompareStrings(l.String, r.String, cx.ci);
      break;
    case etFloat:
      c = l.Float < r.Float ? -1 : (l.Float > r.Float ? 1 : 0);
      break;
    case etBoolean:
      c = l.Boolean == r.Boolean ? 0 : 1;
      break;
    default:
      return false;
  }
  switch (op) {
    case Op::kEq:
    case Op::kExactEq: return c == 0;
    case Op::kNe: return c != 0;
    case Op::kLt: return c < 0;
    case Op::kLe: return c <= 0;
    case Op::kGt: return c > 0;
    case Op::kGe: return c >= 0;
    default: return false;
  }
}

TExpressionValue Eval(const TDbfParser::Node& n, const EvalContext& cx) {
  TExpressionValue v;
  switch (n.op) {
    case Op::kField: ReadField(*n.field, cx, v); return v;
    case Op::kString: v.Type = etString; v.String = n.text; return v;
    case Op::kNumber: v.Type = etFloat; v.Float = n.number; return v;
    case Op::kBool: v.Type = etBoolean; v.Boolean = n.boolean; return v;
    case Op::kNeg: v = Eval(*n.left, cx); v.Float = -v.Float; return v;
    case Op::kConcat: {
      v = Eval(*n.left, cx);
      v.String += Eval(*n.right, cx).String;
      return v;
    }
    case Op::kAdd: {
      v = Eval(*n.left, cx);
      v.Float += Eval(*n.right, cx).Float;
      return v;
    }
    case Op::kNot: v = Eval(*n.left, cx); v.Boolean = !v.Boolean; return v;
    case Op::kAnd:
      v = Eval(*n.left, cx);
      // The right side is evaluated only when the left has not settled the answer, and its value
      // is then the result.
      if (v.Boolean) v = Eval(*n.right, cx);
      return v;
    case Op::kOr:
      v = Eval(*n.left, cx);
      if (!v.Boolean) v = Eval(*n.right, cx);
      return v;
    // The comparisons land here and both children are used unconditionally, so a new Op with fewer
    // children needs its own case above.
    default: {
      TExpressionValue l = Eval(*n.left, cx);
      TExpressionValue r = Eval(*n.right, cx);
      v.Type = etBoolean;
      v.Boolean = Relation(n.op, l, r, cx);
      return v;
    }
  }
}

}  // namespace


TDbfParser::TDbfParser() = default;

// Defined here, where Node is a complete type; the unique_ptr member could not destroy it from the
// header alone.
TDbfParser::~TDbfParser() = default;

void TDbfParser::SetFields(std::vector<TDbfParserField> fields) {
  // The tree goes first because its nodes point to elements of the old list.
  ClearExpressions();
  fields_ = std::move(fields);
}

void TDbfParser::ParseExpression(const AnsiString& text) {
  Compiler c(text, fields_);
  auto root = c.Compile();  // raises before anything changes
  root_ = std::move(root);
  expression_ = text;
}

void TDbfParser::ClearExpressions() {
  root_.reset();
  expression_.clear();
}

TExpressionType TDbfParser::ResultType() const { return root_ ? root_->type : etUnknown; }

TExpressionValue TDbfParser::ExtractFromBuffer(const char* record) const {
  if (!root_ || !record) return {};
  // Settings are read on each call, so changing one needs no new ParseExpression.
  EvalContext cx{record, rawStringFields_, partialMatch_, caseInsensitive_, &StringTranslator};
  return Eval(*root_, cx);
}

bool TDbfParser::Evaluate(const char* record) const {
  TExpressionValue v = ExtractFromBuffer(record);
  return v.Type == etBoolean && v.Boolean;
}

}  // namespace dbf
