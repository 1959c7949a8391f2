// Feeds stamp scripts to the script reader and each of their position and
// size formulas to the evaluator.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/tool/CalcExpress_unit.h"
#include "pdf/tool/StampScript_unit.h"

// Each input serves twice, as a whole script and, cut short, as a single formula, so the evaluator
// runs even when the script yields no stamps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A fixed clock keeps a replayed input on the same path.
  static const pdftool::StampClockReading clock{2026, 2, 28, 23, 59, 59};
  pdftool::STAMPSCollection stamps;
  pdftool::ParseStampScriptBytes(bytes, 50, stamps, nullptr, &clock);
  std::vector<std::string_view> formulas{bytes.substr(0, 2 * pdftool::TCalcExpress::kMaxLength)};
  // Bound by reference because the views point into strings owned by stamps; a copied element
  // would leave them dangling.
  for (const auto& s : stamps)
    for (const std::string* f : {&s.Params.X, &s.Params.Y, &s.Params.Width, &s.Params.Height})
      formulas.push_back(*f);
  const std::vector<long double> values(11, 3.5L);
  for (std::string_view f : formulas) {
    pdftool::TCalcExpress calc;
    calc.SetVariables({"page_width", "page_height", "center", "x"});
    calc.SetExpression(f);
    // Only ECalcError counts as a normal refusal; another exception type escapes and stops the
    // fuzzer.
    try {
      calc.Evaluate(values);
    } catch (const pdftool::ECalcError&) {
    }
  }
  return 0;
}
