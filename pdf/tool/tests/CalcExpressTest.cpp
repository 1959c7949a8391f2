/*
 * Runs formulas through TCalcExpress and compares the value, refusal or fault with what the
 * formula language should give. The Calc helper makes a fresh calculator per formula and turns an
 * ECalcError into an empty result, so a syntax error and an arithmetic fault look alike through
 * it. Tests that must see a refusal at parse time hold a calculator themselves and look at Root
 * and Error. The locale test changes shared regional settings, so it has to put them back for the
 * others.
 */
#include "pdf/tool/CalcExpress_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace pdftool {
namespace {

// x = 2, page_width = 612, y = 0
std::optional<long double> Calc(const std::string& formula, size_t valueCount = 3) {
  TCalcExpress calc;
  calc.SetExpression(formula);
  calc.SetVariables({"x", "page_width", "y"});
  const std::vector<long double> values{2, 612, 0};
  try {
    // The three names stay bound while fewer values are passed, which is how a missing value is
    // tested. valueCount must not exceed 3, since first() on a longer count is undefined.
    return calc.Evaluate(std::span(values).first(valueCount));
  } catch (const ECalcError&) {
    return std::nullopt;
  }
}

struct ValueCase {
  const char* formula;
  long double expected;
};

TEST(CalcExpress, ValuesOfTheLanguage) {
  const long double pi = std::numbers::pi_v<long double>;
  // The power cases pin the grouping: 2^3^2 runs left to right, (2^3)^2 = 64. A minus before a
  // number belongs to the number, so -2^2 is (-2)^2 = 4, while before a variable it applies after
  // the power, so -x^2 with x = 2 is -4.
  const ValueCase cases[] = {
      {"page_width/2", 306},  {"PAGE_WIDTH / 2", 306}, {"(1+2)*3", 9},     {"1+2*3", 7},
      {"8/2/2", 2},           {"2^3^2", 64},           {"-2^2", 4},        {"-x^2", -4},
      {"2*(-3)", -6},         {"2^(x)", 4},            {"2^(-1)", 0.5},    {"x-(-x)", 4},
      {"-x*3", -6},           {"+x", 2},               {" 1 +\t2 ", 3},    {"(-3)^3", -27},
      {"sgn(-5)", -1},        {"sign(5)", 1},          {"sgn(0)", 0},      {"heaviside(0)", 1},
      {"h(-1)", 0},           {"arcctg(0)", pi / 2},   {"abs(-x)", 2},     {"sqrt(16)", 4},
      {"ln(exp(2))", 2},      {"cos(0)", 1},           {"sin(0)", 0},      {"tg(0)", 0},
      {"arcsin(1)", pi / 2},  {"arccos(1)", 0},        {"arctan(0)", 0},   {"arctg(0)", 0},
      {"sinh(0)", 0},         {"sh(0)", 0},            {"cosh(0)", 1},     {"ch(0)", 1},
      {"tanh(0)", 0},         {"th(1000)", 1},         {"coth(1000)", 1},  {"1e3", 1000},
      {"1.5e-1", 0.15},       {"2.5", 2.5},            {"y", 0},
  };
  for (const auto& c : cases) {
    auto v = Calc(c.formula);
    // Must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(v.has_value()) << c.formula;
    EXPECT_NEAR(static_cast<double>(*v), static_cast<double>(c.expected), 1e-9) << c.formula;
  }
  EXPECT_NEAR(static_cast<double>(*Calc("ctg(1)")), 1 / std::tan(1.0), 1e-9);
}

TEST(CalcExpress, InvalidFormulasLeaveNoTree) {
  // Several entries are near twins of accepted formulas: 2^(-1) is valid but 2^-1 is not, and
  // 2^(x) is valid but 2^(1+1) is not.
  const char* invalid[] = {
      "",      "   ",    "((1)",   "1)",     "2*-3", "2^-1", "x - -x", "1 2",  "1e",  "1.",
      "1e+",   "2^x+1)", "sin 1",  "sin()",  "()",   "2^sin(1)", "2^(1+1)", "1+",  "*2", "1$",
      "2exp(1)", "a..b",  "1,5",
  };
  for (const char* f : invalid) {
    TCalcExpress calc;
    calc.SetVariables({"x"});
    calc.SetExpression(f);
    EXPECT_EQ(calc.Root, nullptr) << f;
    EXPECT_FALSE(Calc(f).has_value()) << f;
  }
}

TEST(CalcExpress, MalformedNumberSetsErrorAndEvaluateRaises) {
  // The tokeniser's one message reaches RaiseError; the parser keeps it in.
  TCalcExpress calc;
  calc.SetExpression("1e");
  EXPECT_TRUE(calc.Error);
  EXPECT_EQ(calc.Root, nullptr);
  try {
    // SetExpression returned normally on the bad text, so the failure has to surface here.
    calc.Evaluate({});
    FAIL();
  } catch (const ECalcError&) {
  }
}

TEST(CalcExpress, CommaLocaleReadsCommaNumbers) {
  const auto saved = platform::text::Regional();
  auto comma = saved;
  comma.decimalSeparator = ',';
  platform::text::SetRegional(comma);
  auto good = Calc("1,5*2");
  auto bad = Calc("1.5");
  // Restored before the assertions: a failing ASSERT_TRUE returns from the test and would leave
  // the comma in force.
  platform::text::SetRegional(saved);
  ASSERT_TRUE(good.has_value());
  EXPECT_NEAR(static_cast<double>(*good), 3.0, 1e-12);
  EXPECT_FALSE(bad.has_value());
}

TEST(CalcExpress, VariablesBindInEitherOrder) {
  TCalcExpress calc;
  calc.SetVariables({"a", "b"});
  // The capital B must find the variable b. Subtraction shows a swapped binding: 5 - 1 is 4, the
  // other way round -4.
  calc.SetExpression("B-a");
  const long double values[] = {1, 5};
  EXPECT_EQ(calc.Evaluate(values), 4);
  TCalcExpress other;
  other.SetExpression("B-a");
  other.SetVariables({"a", "b"});
  EXPECT_EQ(other.Evaluate(values), 4);
}

TEST(CalcExpress, ArithmeticFaultsRaise) {
  const char* faults[] = {
      "1/0",      "1/y",       "0^(-1)",     "ln(0)",       "ln(-1)",   "sqrt(-1)", "arcsin(2)",
      "arccos(-2)", "ctg(0)",  "cth(0)",     "coth(y)",     "exp(100000)", "sinh(100000)",
      "cosh(100000)", "10^5000", "1e5000",  "1e999999999999", "unknown_name", "x*nothere",
  };
  for (const char* f : faults) EXPECT_FALSE(Calc(f).has_value()) << f;
  // An index past the values passed.
  EXPECT_FALSE(Calc("y", 2).has_value());
  // Only the variables a formula uses need a value: x has index 0, so one value is enough.
  EXPECT_TRUE(Calc("x", 1).has_value());
}

TEST(CalcExpress, HostileFormulasEndAtOnce) {
  // Huge exponents are one library call, never a loop.
  EXPECT_FALSE(Calc("2^2147483647").has_value());
  EXPECT_EQ(*Calc("1^2147483647"), 1);
  EXPECT_EQ(*Calc("(-1)^2147483647"), -1);
  // A result too small to represent becomes 0 and is no fault, unlike one that is too large.
  EXPECT_EQ(*Calc("0.5^99999999999"), 0);
  // Nesting and length past the bounds are syntax errors, however deep.
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_FALSE(Calc(deep).has_value());
  // Exactly kMaxDepth pairs still parse; the one pair added below is refused.
  const std::string nested = std::string(TCalcExpress::kMaxDepth, '(') + "1" +
                             std::string(TCalcExpress::kMaxDepth, ')');
  EXPECT_TRUE(Calc(nested).has_value());
  const std::string tooDeep = "(" + nested + ")";
  EXPECT_FALSE(Calc(tooDeep).has_value());
  // The length grows from 1 by 2, so the loop stops at kMaxLength or one short of it, and one more
  // "+1" passes the bound either way.
  std::string sum = "1";
  while (sum.size() + 2 <= TCalcExpress::kMaxLength) sum += "+1";
  EXPECT_TRUE(Calc(sum).has_value());
  EXPECT_FALSE(Calc(sum + "+1").has_value());
  std::string functions;
  for (int i = 0; i < 100000; ++i) functions += "sin(";
  EXPECT_FALSE(Calc(functions + "1").has_value());
}

}  // namespace
}  // namespace pdftool
