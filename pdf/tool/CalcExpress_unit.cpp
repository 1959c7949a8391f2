/*
 * Turns a formula text into a tree by recursive descent and computes that tree for given variable
 * values. Setting the text or the variable names runs the parser, which pulls one token at a time:
 * expressions ask for terms, terms for factors, and factors go back to expressions for parentheses
 * and function arguments. These methods share the current and previous token, the position and the
 * depth, so their order of calls matters. A fault while parsing leaves no tree, and evaluation
 * then refuses to run.
 */
#include "pdf/tool/CalcExpress_unit.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "platform/text.h"

namespace pdftool {
namespace {

// Token codes serve as node kinds too. Function codes must stay within kFirstFunction to
// kLastFunction, because ParseFactor tells a function by that range, and each needs its case in
// EvalNode; kPower lies outside the range on purpose of that test.
enum : int32_t {
  kEnd = 0, kOpen = 1, kClose = 2, kAdd = 3, kSub = 4, kMul = 5, kDiv = 6,
  kNumber = 7, kVariable = 8, kNegate = 9, kFirstFunction = 10, kLastFunction = 27,
  kPower = 31,
};

struct FunctionName {
  const char* name;
  int32_t code;
};

constexpr FunctionName kFunctions[] = {
    {"cos", 10},    {"sin", 11},    {"tg", 12},     {"ctg", 13},        {"abs", 14},
    {"sgn", 15},    {"sign", 15},   {"sqrt", 16},   {"ln", 17},         {"exp", 18},
    {"arcsin", 19}, {"arccos", 20}, {"arctg", 21},  {"arctan", 21},     {"arcctg", 22},
    {"sh", 23},     {"sinh", 23},   {"ch", 24},     {"cosh", 24},       {"th", 25},
    {"tanh", 25},   {"cth", 26},    {"coth", 26},   {"heaviside", 27},  {"h", 27},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Stops a NaN or infinity at the step that made it. Otherwise a later step could hide it:
// 1/exp(99999) would come out as 0.
long double Checked(long double v) {
  if (!std::isfinite(v)) throw ECalcError("Arithmetic overflow or value outside the domain");
  return v;
}

}  // namespace

TCalcExpress::TCalcExpress() { SetExpression("0"); }

void TCalcExpress::RaiseError(const std::string& message) {
  Error = true;
  throw ECalcError(message);
}

void TCalcExpress::SetExpression(std::string_view text) {
  // The old tree goes first, because Parse returns early on an overlong text without touching
  // Root, and Evaluate would go on with the previous formula.
  Root.reset();
  Error = false;
  Expression = platform::text::LowerCase(text);
  Parse();
}

void TCalcExpress::SetVariables(const std::vector<std::string>& names) {
  Variables = names;
  Root.reset();
  Error = false;
  Parse();
}

void TCalcExpress::Parse() {
  PrevToken = CurToken = kEnd;
  Position = 1;
  Depth = 0;
  if (Expression.size() > kMaxLength) {
    Error = true;
    return;
  }
  try {
    Root = ParseExpression();
  } catch (const std::exception&) {
    Error = true;
  }
  // A surplus closing parenthesis does not raise: for "1)" the outermost ParseExpression returns
  // at the ")" with Depth at -1, and this test drops the tree.
  if (Depth != 0 || Error) Root.reset();
}

void TCalcExpress::NextToken() {
  const std::string& e = Expression;
  // Position counts from 1, and a place outside the text reads as '\0', so looking one character
  // ahead needs no length check.
  auto at = [&](int32_t pos) -> char {
    return pos >= 1 && static_cast<size_t>(pos) <= e.size() ? e[pos - 1] : '\0';
  };
  while (at(Position) == ' ' || at(Position) == '\t') ++Position;
  int32_t token = kEnd;
  TokenText_.clear();
  const char c = at(Position);
  const char sep = platform::text::Regional().decimalSeparator;
  auto readDigits = [&](bool required) {
    if (required && !IsDigit(at(Position))) RaiseError("Wrong number.");
    while (IsDigit(at(Position))) TokenText_ += e[Position++ - 1];
  };
  if (c == '\0') {
    token = kEnd;
  } else if (c == '(' || c == ')' || c == '+' || c == '*' || c == '/' || c == '^') {
    token = c == '(' ? kOpen : c == ')' ? kClose : c == '+' ? kAdd : c == '*' ? kMul : c == '/' ? kDiv : kPower;
    ++Position;
  } else if (c == '-' && !(IsDigit(at(Position + 1)) && (CurToken == kEnd || CurToken == kOpen))) {
    // CurToken still holds the token before this one. So the minus in "3-2" is a subtraction,
    // while in "-2" or "(-2" it goes to the next branch and becomes part of the number.
    token = kSub;
    ++Position;
  } else if (c == '-' || IsDigit(c)) {
    if (c == '-') {
      TokenText_ = "-";
      ++Position;
    }
    readDigits(true);
    if (at(Position) == sep) {
      TokenText_ += '.';  // stored in the one form the evaluator reads
      ++Position;
      readDigits(true);
    }
    if (at(Position) == 'e') {
      TokenText_ += 'e';
      ++Position;
      if (at(Position) == '+' || at(Position) == '-') TokenText_ += e[Position++ - 1];
      readDigits(true);
    }
    token = kNumber;
  } else if (IsNameStart(c)) {
    std::string name;
    while (IsNameStart(at(Position)) || IsDigit(at(Position))) name += e[Position++ - 1];
    token = kVariable;
    for (const auto& f : kFunctions)
      if (name == f.name) token = f.code;
    if (token == kVariable) {
      // A name that matches no variable keeps -1: the formula still parses, and EvalNode raises
      // when it reaches that node. With duplicate names the first one counts.
      int32_t index = -1;
      for (size_t i = 0; i < Variables.size(); ++i)
        if (platform::text::SameText(Variables[i], name)) {
          index = static_cast<int32_t>(i);
          break;
        }
      TokenText_ = std::to_string(index);
    }
  } else {
    RaiseError("");
  }
  PrevToken = CurToken;
  CurToken = token;
}

// Joins terms from left to right, so "8-3-2" becomes (8-3)-2 = 3. A closing parenthesis stays the
// current token for ParseFactor to check. Other tokens after a term raise, so "2 3" is no product.
std::unique_ptr<TCalcExpress::Node> TCalcExpress::ParseExpression() {
  auto node = ParseTerm();
  for (;;) {
    if (CurToken == kAdd || CurToken == kSub) {
      auto joined = std::make_unique<Node>();
      joined->Kind = CurToken;
      joined->Left = std::move(node);
      joined->Right = ParseTerm();
      node = std::move(joined);
    } else if (CurToken == kEnd) {
      return node;
    } else if (CurToken == kClose) {
      --Depth;
      return node;
    } else {
      RaiseError("");
    }
  }
}

// Reads its own first token, so callers must not advance beforehand. A leading sign is accepted at
// the start or after "(", which makes "1+-2" an error.
std::unique_ptr<TCalcExpress::Node> TCalcExpress::ParseTerm() {
  NextToken();
  bool negate = false;
  if (PrevToken == kEnd || PrevToken == kOpen) {
    if (CurToken == kSub) {
      negate = true;
      NextToken();
    } else if (CurToken == kAdd) {
      NextToken();
    }
  }
  auto node = ParseFactor();
  while (CurToken == kMul || CurToken == kDiv) {
    auto joined = std::make_unique<Node>();
    joined->Kind = CurToken;
    NextToken();
    joined->Left = std::move(node);
    joined->Right = ParseFactor();
    node = std::move(joined);
  }
  // The sign wraps the whole product: "-x*y" is -(x*y).
  if (negate) {
    auto n = std::make_unique<Node>();
    n->Kind = kNegate;
    n->Left = std::move(node);
    node = std::move(n);
  }
  return node;
}

// Must run before the next NextToken call, which clears TokenText_.
std::unique_ptr<TCalcExpress::Node> TCalcExpress::Leaf() {
  auto n = std::make_unique<Node>();
  n->Kind = CurToken;
  n->Text = TokenText_;
  return n;
}

std::unique_ptr<TCalcExpress::Node> TCalcExpress::ParseFactor() {
  std::unique_ptr<Node> node;
  if (CurToken == kOpen) {
    // Counted here and taken back by ParseExpression at the matching ")", so Depth is the number
    // of parentheses still open and caps the recursion.
    if (++Depth > kMaxDepth) RaiseError("");
    node = ParseExpression();
    if (CurToken != kClose) RaiseError("");
  } else if (CurToken >= kFirstFunction && CurToken <= kLastFunction) {
    node = std::make_unique<Node>();
    node->Kind = CurToken;
    NextToken();
    if (CurToken != kOpen) RaiseError("");
    if (++Depth > kMaxDepth) RaiseError("");
    node->Left = ParseExpression();
    if (CurToken != kClose) RaiseError("");
  } else if (CurToken == kNumber || CurToken == kVariable) {
    node = Leaf();
  } else {
    RaiseError("");
  }
  NextToken();
  // Powers chain to the left: "2^3^2" is (2^3)^2 = 64. An exponent is one number or variable, bare
  // or in parentheses, and a negative number needs them: "2^(-3)" parses, "2^-3" raises.
  while (CurToken == kPower) {
    NextToken();
    std::unique_ptr<Node> exponent;
    if (CurToken == kNumber || CurToken == kVariable) {
      exponent = Leaf();
    } else if (CurToken == kOpen) {
      NextToken();
      if (CurToken != kNumber && CurToken != kVariable) RaiseError("");
      exponent = Leaf();
      NextToken();
      if (CurToken != kClose) RaiseError("");
    } else {
      RaiseError("");
    }
    auto power = std::make_unique<Node>();
    power->Kind = kPower;
    power->Left = std::move(node);
    power->Right = std::move(exponent);
    node = std::move(power);
    NextToken();
  }
  return node;
}

long double TCalcExpress::Evaluate(std::span<const long double> values) const {
  if (!Root) throw ECalcError("Invalid formula");
  return EvalNode(*Root, values);
}

// Returns a finite value or raises. The branches without Checked cannot leave the finite range
// when their argument is finite.
long double TCalcExpress::EvalNode(const Node& node, std::span<const long double> values) const {
  auto arg = [&](const std::unique_ptr<Node>& child) { return EvalNode(*child, values); };
  switch (node.Kind) {
    case kNumber: {
      long double v = 0;
      const char* b = node.Text.data();
      const char* end = b + node.Text.size();
      auto r = std::from_chars(b, end, v);
      if (r.ec != std::errc() || r.ptr != end) throw ECalcError("Wrong number.");
      return Checked(v);
    }
    case kVariable: {
      int64_t index = platform::text::StrToIntDef(node.Text, -1);
      if (index < 0 || static_cast<uint64_t>(index) >= values.size())
        throw ECalcError("Unknown variable");
      return Checked(values[static_cast<size_t>(index)]);
    }
    case kAdd: return Checked(arg(node.Left) + arg(node.Right));
    case kSub: return Checked(arg(node.Left) - arg(node.Right));
    case kMul: return Checked(arg(node.Left) * arg(node.Right));
    case kDiv: {
      long double a = arg(node.Left), b = arg(node.Right);
      if (b == 0) throw ECalcError("Division by zero");
      return Checked(a / b);
    }
    case kNegate: return -arg(node.Left);
    case kPower: {
      // One call of the library's power function: a negative base with an
      // integral exponent is exact, and no exponent costs a loop.
      long double base = arg(node.Left), exponent = arg(node.Right);
      // pow would give an infinity here, and this test names the cause. A negative base with a
      // fractional exponent yields NaN and raises in Checked.
      if (base == 0 && exponent < 0) throw ECalcError("Division by zero");
      return Checked(std::pow(base, exponent));
    }
    default: break;
  }
  const long double x = arg(node.Left);
  switch (node.Kind) {
    case 10: return Checked(std::cos(x));
    case 11: return Checked(std::sin(x));
    case 12: return Checked(std::tan(x));
    case 13: {
      long double t = std::tan(x);
      if (t == 0) throw ECalcError("Division by zero");
      return Checked(1 / t);
    }
    case 14: return std::fabs(x);
    case 15: return x < 0 ? -1 : x > 0 ? 1 : 0;
    case 16: return Checked(std::sqrt(x));
    case 17:
      if (x <= 0) throw ECalcError("Logarithm outside its domain");
      return Checked(std::log(x));
    case 18: return Checked(std::exp(x));
    case 19: return Checked(std::asin(x));
    case 20: return Checked(std::acos(x));
    case 21: return std::atan(x);
    case 22: return std::numbers::pi_v<long double> / 2 - std::atan(x);
    // The result lies between 0 and pi for negative x too: x = -1 gives 3*pi/4.
    case 23: return Checked(std::sinh(x));
    case 24: return Checked(std::cosh(x));
    // The library's tanh is the same quotient without overflowing its parts.
    case 25: return std::tanh(x);
    case 26: {
      long double t = std::tanh(x);
      if (t == 0) throw ECalcError("Division by zero");
      return Checked(1 / t);
    }
    case 27: return x >= 0 ? 1 : 0;
    default: throw ECalcError("Invalid formula");
  }
}

}  // namespace pdftool
