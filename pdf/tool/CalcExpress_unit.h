#pragma once
// Arithmetic formulas of stamp scripts (positions and sizes): parsed once into
// a tree, evaluated for the values of named variables. Formulas come from
// script files, so their length and nesting are bounded and every arithmetic
// fault raises instead of yielding an infinite or undefined number.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pdftool {

// Raised by the parser (caught inside it) and by Evaluate.
class ECalcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCalcExpress {
 public:
  // Past these a formula is a syntax error: no position formula needs more,
  // and they bound the recursion of parsing, evaluating and freeing the tree.
  static constexpr size_t kMaxLength = 1024;
  static constexpr int kMaxDepth = 64;

  struct Node {
    int32_t Kind = 0;
    std::string Text;
    std::unique_ptr<Node> Left, Right;
  };

  TCalcExpress();
  // Never throws; an invalid formula leaves Root empty.
  void SetExpression(std::string_view text);
  // Variables are bound to their index while parsing, so the stored formula
  // is parsed again.
  void SetVariables(const std::vector<std::string>& names);
  // Throws ECalcError for an invalid formula, an unknown variable, an index
  // past the values and any arithmetic fault (also a non-finite result).
  long double Evaluate(std::span<const long double> values) const;

  bool Error = false;
  int32_t Depth = 0;
  int32_t PrevToken = 0, CurToken = 0;
  int32_t Position = 1;
  std::string Expression;
  std::unique_ptr<Node> Root;
  std::vector<std::string> Variables;

 private:
  [[noreturn]] void RaiseError(const std::string& message);
  void Parse();
  void NextToken();
  std::unique_ptr<Node> ParseExpression();
  std::unique_ptr<Node> ParseTerm();
  std::unique_ptr<Node> ParseFactor();
  std::unique_ptr<Node> Leaf();
  long double EvalNode(const Node& node, std::span<const long double> values) const;

  std::string TokenText_;  // text of the last number or variable token
};

}  // namespace pdftool
