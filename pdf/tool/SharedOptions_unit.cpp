#include "pdf/tool/SharedOptions_unit.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace pdftool {

namespace {

struct TOptionWords {
  TSharedOption Option;
  std::array<std::string_view, 2> Words;
  std::string_view LongWord;
};

// The document options have their own words, read by ReadDocumentOption.
constexpr TOptionWords kWords[] = {
    {TSharedOption::Linearize, {"-lin"}, "-linearize"},
    {TSharedOption::Version, {"-v", "-ver"}, {}},
    {TSharedOption::ObjectStreams, {"-p9"}, {}},
    {TSharedOption::PDFA, {"-pdfa", "-pdf/a"}, {}},
    {TSharedOption::OpenPassword, {"-openpwd"}, {}},
    {TSharedOption::RemoveAnnotations, {"-removeannotations"}, {}},
    {TSharedOption::RemoveAcroForms, {"-removeacroforms"}, {}},
    {TSharedOption::RemovePageLabels, {"-removepagelabels"}, {}},
    {TSharedOption::RemoveLayers, {"-removelayers"}, {}},
    {TSharedOption::RemoveArticleThreads, {"-removearticlethreads"}, {}},
};

constexpr std::string_view kViewWords[] = {"-openatpage", "-openmagn", "-layout", "-pagelayout", "-mode", "-pagemode"};

const TOptionWords* WordsOf(TSharedOption option) {
  for (const TOptionWords& words : kWords)
    if (words.Option == option) return &words;
  return nullptr;
}

bool Names(const TOptionRow& row, const std::string& word) {
  const TOptionWords* words = WordsOf(row.Option);
  if (!words) return false;
  for (std::string_view w : words->Words)
    if (!w.empty() && word == w) return true;
  return row.LongWord && !words->LongWord.empty() && word == words->LongWord;
}

// A table with a row of the wrong kind of target is a mistake in the
// command, never the user's.
template <class T>
T& TargetOf(const TOptionRow& row) {
  T* const* target = std::get_if<T*>(&row.Target);
  if (!target || !*target) throw std::logic_error("shared option row without a fitting target");
  return **target;
}

const TDocumentTargets& DocumentTargetsOf(const TOptionRow& row, bool wholeRecords) {
  const TDocumentTargets* targets = std::get_if<TDocumentTargets>(&row.Target);
  if (!targets || !targets->Viewer || (wholeRecords && (!targets->Encryption || !targets->Info)))
    throw std::logic_error("document option row without its records");
  return *targets;
}

bool IsBoolean(TSharedOption option) {
  return option != TSharedOption::Version && option != TSharedOption::OpenPassword &&
         option != TSharedOption::DocumentOptions && option != TSharedOption::ViewOptions;
}

bool ReadDocumentRow(const TCommandLine& args, const std::string& word, int position, const TOptionRow& row) {
  if (row.Option == TSharedOption::DocumentOptions) {
    const TDocumentTargets& to = DocumentTargetsOf(row, true);
    return ReadDocumentOption(args, word, position, *to.Encryption, *to.Info, *to.Viewer);
  }
  bool viewWord = false;
  for (std::string_view w : kViewWords) viewWord = viewWord || word == w;
  if (!viewWord) return false;
  // The other records stay out of reach: these commands take none of their options.
  TEncryptParams noEncryption;
  TInfoTexts noTexts;
  ReadDocumentOption(args, word, position, noEncryption, noTexts, *DocumentTargetsOf(row, false).Viewer);
  return true;
}

}  // namespace

void SetOptionDefaults(TOptionTable table) {
  for (const TOptionRow& row : table)
    if (IsBoolean(row.Option)) TargetOf<bool>(row) = row.Default;
}

bool ReadSharedOption(const TCommandLine& args, const std::string& word, int position, TOptionTable table) {
  for (const TOptionRow& row : table) {
    if (row.Option == TSharedOption::DocumentOptions || row.Option == TSharedOption::ViewOptions) {
      if (ReadDocumentRow(args, word, position, row)) return true;
      continue;
    }
    if (!Names(row, word)) continue;
    if (row.Option == TSharedOption::OpenPassword) return true;
    if (row.Option == TSharedOption::Version) {
      if (auto value = args.OptionValue(position)) TargetOf<std::optional<std::string>>(row) = *value;
      return true;
    }
    bool& target = TargetOf<bool>(row);
    if (row.Form == TOptionForm::Flag) {
      target = true;
    } else if (auto value = args.OptionValue(position)) {
      target = BooleanValue(*value, row.Form == TOptionForm::ValueOrKept ? target : false);
    }
    return true;
  }
  return false;
}

void ReadOptionPasswords(const TCommandLine& args, TOptionTable table) {
  for (const TOptionRow& row : table) {
    if (row.Option == TSharedOption::OpenPassword)
      TargetOf<std::string>(row) = args.ReadPasswordOption(3, WordsOf(row.Option)->Words[0]);
    else if (row.Option == TSharedOption::DocumentOptions)
      ReadEncryptionPasswords(args, *DocumentTargetsOf(row, true).Encryption);
  }
}

void ReadSharedOptions(const TCommandLine& args, int first, TOptionTable table) {
  SetOptionDefaults(table);
  args.ForEachOption(first, [&](const std::string& word, int position) { ReadSharedOption(args, word, position, table); });
  ReadOptionPasswords(args, table);
}

}  // namespace pdftool
