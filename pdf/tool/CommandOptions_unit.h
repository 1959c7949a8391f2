#pragma once
// The options of vrimg's commands, each declared once with its words and the
// form of its value; the parser, the naming of words a command does not take
// and the usage text all come from these declarations.
//
// A command declares its options as a table bound to the record it fills.
// The parser visits the positions of the command line in order, from the
// table's first up to WideArgCount, comparing each lower-cased word with the
// option words: an option's value is the next word, read only while the
// option stands below WideArgCount, and the value is compared with the
// option words again (unless the option skips it).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/tool/CommandLine_unit.h"

namespace pdftool {

// The form of an option's value.
enum class TValueForm : uint8_t {
  None,           // the word alone
  Boolean,        // "true"/"false" in any case, or a number
  Integer,        // a decimal number; other text gives the option's default
  StrictInteger,  // a decimal number; other text fails the command
  Password,       // UTF-8, 127 bytes; from VRIMG_<NAME> when the word is absent
  Text,           // the word as given
  Ansi,           // the word through the ANSI code page
};

// What a Boolean option makes of a value that is no Boolean.
enum class TOtherText : uint8_t { False, True, Kept };

// What is known of an option without its record: enough for the usage text
// and for telling its words from those of no option.
struct TOptionSpec {
  std::vector<std::string_view> Words;  // lower case; the first is the name
  TValueForm Form = TValueForm::None;
  std::string_view Value;  // the value's name in the usage text; empty: the form's
  bool SecondPass = false;   // read in the second pass (after every first-pass option)
  bool ValueWhenLast = false;  // the next word is read even when the option stands last
  bool SkipsValue = false;     // the value is not compared as an option word
};

// One option bound to the record it fills.
struct TOption {
  TOptionSpec Spec;
  // Runs once for each place the option stands, with its value (none when
  // the option takes no value or the value is not readable). Passwords run
  // once after the passes, with their final value.
  std::function<void(const std::optional<std::string>& value)> Apply;
  // Runs before the command line is read: the option's start value.
  std::function<void()> Start;

  // The same option read in the second pass.
  TOption InSecondPass() &&;
  // The same option with its value named Name in the usage text.
  TOption Named(std::string_view name) &&;
};

using TWords = std::initializer_list<std::string_view>;

// ---- options by the form of their value ------------------------------------------
// The word alone sets Target true.
TOption Flag(TWords words, bool& target);
// The word alone runs Apply.
TOption Flag(TWords words, std::function<void()> apply);
// "true"/"false" or a number; Other for any other text. Start, when given,
// is the target's value before the command line is read.
TOption Boolean(TWords words, bool& target, TOtherText other = TOtherText::False,
                std::optional<bool> start = std::nullopt);
// A decimal number, Other for any other text.
TOption Integer(TWords words, int32_t& target, int32_t other);
// Apply with the value, only when there is one; an Ansi value comes through
// the ANSI code page, any other as given.
TOption Valued(TWords words, TValueForm form, std::function<void(const std::string& value)> apply);
// Apply wherever the word stands, with the value when there is one.
TOption Custom(TWords words, TValueForm form, std::function<void(const std::optional<std::string>& value)> apply);
// A decimal number; any other text raises EPDFError.
TOption StrictInteger(TWords words, std::function<void(int32_t value)> apply);
TOption Text(TWords words, std::string& target);
TOption Ansi(TWords words, std::string& target);
// The value's last readable word; present without one, empty; absent, the
// environment variable of PasswordVariableName.
TOption Password(std::string_view word, std::string& target);

// One command's options and the positions its passes begin at.
struct TOptionTable {
  int First = 3;         // the first pass
  int SecondFirst = 1;   // the second pass, when an option asks for it
  std::vector<TOption> Options;

  TOptionTable& Add(TOption option);
  TOptionTable& Add(std::vector<TOption> options);
  // The specs alone, for the usage text and the check of unknown words.
  std::vector<TOptionSpec> Specs() const;
};

// The specs of the table that Declare makes, for a record of its own.
template <class TLine, TOptionTable (*Declare)(TLine&)>
std::vector<TOptionSpec> SpecsOf() {
  TLine line;
  return Declare(line).Specs();
}

// Reads Table's options from the command line: the start values, the first
// pass, the second pass, then the passwords.
void ReadOptions(const TCommandLine& args, const TOptionTable& table);

// ---- what a person reads ------------------------------------------------------------
// The code of a command and what its usage text says beside its options.
struct TCommandSyntax {
  std::string_view Code;
  std::string_view Positions;  // "INPUT OUTPUT"
  std::string_view Purpose;
  // The first position at which a word beginning with "-" is an option:
  // the positions before it hold names, whatever they begin with.
  int FirstOption = 3;
};

// "vrimg CODE POSITIONS [options] end: purpose" ("[options]" WithOptions).
std::string UsageLine(const TCommandSyntax& syntax, bool withOptions);
// The usage line and one line per option.
std::string UsageText(const TCommandSyntax& syntax, std::span<const TOptionSpec> options);
// The words from FirstOption up to WideArgCount that begin with "-" and are
// no option of Options, as given. A word right after an option that takes a
// value is that value; a word right after an unknown word may be its value
// (a password, say) and is never named.
std::vector<std::string> UnknownOptions(const TCommandLine& args, const TCommandSyntax& syntax,
                                        std::span<const TOptionSpec> options);
// One warning line on Out for each of UnknownOptions.
void WarnUnknownOptions(const TCommandLine& args, const TCommandSyntax& syntax,
                        std::span<const TOptionSpec> options, std::ostream& out);

}  // namespace pdftool
