#pragma once
// How vrimg reads its arguments.
//
// Callers put the function code first and close the line with a spare last
// word ("end", "aaa" or "a"). Position i is argv[i] (the code is 1, the input
// 2, the output 3), and the count is argc - 2: the position of the last real
// argument, so an option loop up to the count never visits the spare word
// (the options themselves: CommandOptions_unit).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdftool {

// The arguments of one command, argv[0] first. Every command reads its own
// list, so that a host can run commands side by side with their own words.
class TCommandLine {
 public:
  TCommandLine() = default;
  // A seam for tests: the words as a list, where programs pass argc and argv.
  explicit TCommandLine(std::vector<std::string> args);
  TCommandLine(int argc, const char* const* argv);

  // argv[Index]; empty past the end (or for a negative index).
  std::string WideArgStr(int index) const;
  // argc - 2, never below 0.
  int WideArgCount() const;

 private:
  std::vector<std::string> Args;
};

// ---- value forms ----------------------------------------------------------------
// "true"/"false" in any case, or a number (0 false, other true); else Def.
bool BooleanValue(std::string_view text, bool def);
// A decimal 32-bit number; else Def.
int32_t IntegerValue(std::string_view text, int32_t def);
// A decimal 32-bit number; anything else raises EPDFError.
int32_t StrictIntegerValue(std::string_view text);
// The UTF-8 password cut to 127 bytes.
std::string PasswordValue(std::string_view text);
// The text as it reads after a trip through the ANSI code page (characters
// it lacks become "?").
std::string AnsiValue(std::string_view text);

// ---- passwords ------------------------------------------------------------------------
// "VRIMG_" + the option's name upper-cased without its dash ("-openpwd" ->
// "VRIMG_OPENPWD").
std::string PasswordVariableName(std::string_view option);

}  // namespace pdftool
