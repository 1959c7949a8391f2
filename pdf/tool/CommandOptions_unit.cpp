/*
 * Applies a table of option descriptions to a command line, and writes usage text and warnings
 * from such descriptions. The builder functions pair a description with a closure that stores the
 * value; some closures hold references, so their targets must outlive the table. Reading runs the
 * start actions, then the first pass, then a second pass if an option asks for it, and passwords
 * last, so later steps can overwrite what earlier ones set.
 */
#include "pdf/tool/CommandOptions_unit.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/text.h"

namespace pdftool {

namespace {

bool TakesValue(const TOptionSpec& spec) { return spec.Form != TValueForm::None; }

// The caller passes the word in lower case, so the table's words must be lower case to match. When
// two options of the same pass share a word, the first added wins.
const TOption* Find(const TOptionTable& table, const std::string& word, bool secondPass) {
  for (const TOption& option : table.Options) {
    if (option.Spec.SecondPass != secondPass) continue;
    for (std::string_view w : option.Spec.Words)
      if (w == word) return &option;
  }
  return nullptr;
}

const TOptionSpec* FindSpec(std::span<const TOptionSpec> options, const std::string& word) {
  for (const TOptionSpec& spec : options)
    for (std::string_view w : spec.Words)
      if (w == word) return &spec;
  return nullptr;
}

void Pass(const TCommandLine& args, const TOptionTable& table, bool second) {
  const int last = args.WideArgCount();
  for (int position = second ? table.SecondFirst : table.First; position <= last; ++position) {
    const TOption* option = Find(table, platform::text::LowerCase(args.WideArgStr(position)), second);
    if (!option || option->Spec.Form == TValueForm::Password) continue;
    std::optional<std::string> value;
    // In {vrimg, code, in, -x, end} the count is 3, so -x stands at the last position and the word
    // after it is the spare one. It is taken as the value if ValueWhenLast is set; otherwise Apply
    // gets no value.
    if (TakesValue(option->Spec) && (position < last || option->Spec.ValueWhenLast))
      value = args.WideArgStr(position + 1);
    option->Apply(value);
    // Without the skip the value itself is looked up as an option on the next turn.
    if (option->Spec.SkipsValue) ++position;
  }
}

std::string_view FormName(const TOptionSpec& spec) {
  if (!spec.Value.empty()) return spec.Value;
  switch (spec.Form) {
    case TValueForm::None: return {};
    case TValueForm::Boolean: return "true|false";
    case TValueForm::Integer:
    case TValueForm::StrictInteger: return "NUMBER";
    case TValueForm::Password: return "PASSWORD";
    case TValueForm::Text:
    case TValueForm::Ansi: return "TEXT";
  }
  return {};
}

TOption Make(TWords words, TValueForm form, std::function<void(const std::optional<std::string>&)> apply) {
  TOption option;
  option.Spec.Words.assign(words.begin(), words.end());
  option.Spec.Form = form;
  option.Apply = std::move(apply);
  return option;
}

}  // namespace

TOption TOption::InSecondPass() && {
  Spec.SecondPass = true;
  return std::move(*this);
}

TOption TOption::Named(std::string_view name) && {
  Spec.Value = name;
  return std::move(*this);
}

TOption Flag(TWords words, bool& target) {
  return Make(words, TValueForm::None, [&target](const std::optional<std::string>&) { target = true; });
}

TOption Flag(TWords words, std::function<void()> apply) {
  return Make(words, TValueForm::None, [apply = std::move(apply)](const std::optional<std::string>&) { apply(); });
}

// Text that is neither a boolean nor a number is settled by other: Kept leaves the target as it
// is, True sets it, and another choice clears it. With no value at all the target stays untouched.
TOption Boolean(TWords words, bool& target, TOtherText other, std::optional<bool> start) {
  TOption option = Make(words, TValueForm::Boolean, [&target, other](const std::optional<std::string>& value) {
    if (value) target = BooleanValue(*value, other == TOtherText::Kept ? target : other == TOtherText::True);
  });
  if (start) option.Start = [&target, on = *start] { target = on; };
  return option;
}

// The fallback applies to text that is not a 32-bit number; a missing value leaves the target
// alone.
TOption Integer(TWords words, int32_t& target, int32_t other) {
  return Make(words, TValueForm::Integer, [&target, other](const std::optional<std::string>& value) {
    if (value) target = IntegerValue(*value, other);
  });
}

TOption Valued(TWords words, TValueForm form, std::function<void(const std::string&)> apply) {
  return Make(words, form, [form, apply = std::move(apply)](const std::optional<std::string>& value) {
    if (value) apply(form == TValueForm::Ansi ? AnsiValue(*value) : *value);
  });
}

TOption Custom(TWords words, TValueForm form, std::function<void(const std::optional<std::string>&)> apply) {
  return Make(words, form, std::move(apply));
}

// Text that is no 32-bit number raises out of ReadOptions, and options applied before it keep
// their effect.
TOption StrictInteger(TWords words, std::function<void(int32_t)> apply) {
  return Valued(words, TValueForm::StrictInteger,
                [apply = std::move(apply)](const std::string& value) { apply(StrictIntegerValue(value)); });
}

TOption Text(TWords words, std::string& target) {
  return Valued(words, TValueForm::Text, [&target](const std::string& value) { target = value; });
}

TOption Ansi(TWords words, std::string& target) {
  return Valued(words, TValueForm::Ansi, [&target](const std::string& value) { target = value; });
}

// The target is overwritten even without a password: ReadOptions then calls Apply with an empty
// string, when neither the word nor the environment variable gave one.
TOption Password(std::string_view word, std::string& target) {
  return Make({word}, TValueForm::Password, [&target](const std::optional<std::string>& value) {
    target = value.value_or(std::string());
  });
}

TOptionTable& TOptionTable::Add(TOption option) {
  Options.push_back(std::move(option));
  return *this;
}

TOptionTable& TOptionTable::Add(std::vector<TOption> options) {
  for (TOption& option : options) Options.push_back(std::move(option));
  return *this;
}

std::vector<TOptionSpec> TOptionTable::Specs() const {
  std::vector<TOptionSpec> specs;
  specs.reserve(Options.size());
  for (const TOption& option : Options) specs.push_back(option.Spec);
  return specs;
}

void ReadOptions(const TCommandLine& args, const TOptionTable& table) {
  bool second = false;
  for (const TOption& option : table.Options) {
    // Start actions run before the passes, or they would wipe out values from the command line.
    if (option.Start) option.Start();
    second = second || option.Spec.SecondPass;
  }
  Pass(args, table, false);
  if (second) Pass(args, table, true);
  // Passwords are looked for at every position, whatever an option before
  // them skips, and the environment speaks only for an absent word.
  for (const TOption& option : table.Options) {
    if (option.Spec.Form != TValueForm::Password) continue;
    const std::string_view word = option.Spec.Words.front();
    bool present = false;
    std::string value;
    for (int position = table.First, last = args.WideArgCount(); position <= last; ++position) {
      if (platform::text::LowerCase(args.WideArgStr(position)) != word) continue;
      present = true;
      // If the word is repeated, the last one that has a value wins. A word at the last position
      // has none, yet it still counts as present and keeps the environment out.
      if (position < last) value = PasswordValue(args.WideArgStr(position + 1));
    }
    if (!present)
      if (const char* env = std::getenv(PasswordVariableName(word).c_str())) value = PasswordValue(env);
    option.Apply(value);
  }
}

std::string UsageLine(const TCommandSyntax& syntax, bool withOptions) {
  std::string text = "vrimg " + std::string(syntax.Code);
  if (!syntax.Positions.empty()) text += " " + std::string(syntax.Positions);
  if (withOptions) text += " [options]";
  return text + " end: " + std::string(syntax.Purpose) + "\n";
}

// A boolean option with the words "-a" and "-b" and no name for its value gives the line "  -a, -b
// true|false".
std::string UsageText(const TCommandSyntax& syntax, std::span<const TOptionSpec> options) {
  std::string text = UsageLine(syntax, !options.empty());
  for (const TOptionSpec& spec : options) {
    text += " ";
    for (size_t i = 0; i < spec.Words.size(); ++i) text += (i ? ", " : " ") + std::string(spec.Words[i]);
    if (const std::string_view value = FormName(spec); !value.empty()) text += " " + std::string(value);
    if (spec.Form == TValueForm::Password) text += " (or " + PasswordVariableName(spec.Words.front()) + ")";
    text += "\n";
  }
  return text;
}

std::vector<std::string> UnknownOptions(const TCommandLine& args, const TCommandSyntax& syntax,
                                        std::span<const TOptionSpec> options) {
  // The flag below says that the word at hand may belong to the option before it, so "-5" after an
  // option with a value is not reported. An unknown option may take a value too: in "-foo -5" just
  // "-foo" is reported. Known words are tested first, so an option is recognised even where a
  // value could stand.
  std::vector<std::string> unknown;
  bool value = false;
  for (int position = syntax.FirstOption, last = args.WideArgCount(); position <= last; ++position) {
    const std::string word = args.WideArgStr(position);
    if (const TOptionSpec* spec = FindSpec(options, platform::text::LowerCase(word))) {
      value = TakesValue(*spec);
    } else if (!value && !word.empty() && word.front() == '-') {
      unknown.push_back(word);
      value = true;
    } else {
      value = false;
    }
  }
  return unknown;
}

void WarnUnknownOptions(const TCommandLine& args, const TCommandSyntax& syntax,
                        std::span<const TOptionSpec> options, std::ostream& out) {
  const std::string code(syntax.Code);
  const std::string hint = options.empty() ? code + " takes no options" : "\"vrimg " + code + "\" alone lists the options";
  for (const std::string& word : UnknownOptions(args, syntax, options))
    out << "vrimg " << code << ": unknown option \"" << word << "\" ignored (" << hint << ")\n";
}

}  // namespace pdftool
