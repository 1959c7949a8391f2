/*
 * Builds parser entries with their defaults and looks them up in a list. GetDefaultParserInfo sets
 * the common fields, then for a built-in kind hands each option row to SetDefault, which writes
 * the value through the row's field. FillDefaultParserList gathers such entries for a new folder.
 */
#include "converter/config/ParserTable.h"

#include <utility>

namespace config {

namespace {

void SetDefault(const ParserOption& option, TParserInfo& info) {
  const fields::Field<TParserInfo> f = option.FolderField();
  // The variant holds one alternative, so at most one of these four tests writes the field.
  if (const auto* b = std::get_if<bool>(&option.byDefault)) fields::SetInt(f, info, *b);
  if (const auto* n = std::get_if<int64_t>(&option.byDefault)) fields::SetInt(f, info, *n);
  if (const auto* x = std::get_if<double>(&option.byDefault)) fields::SetFloat(f, info, *x);
  if (const auto* t = std::get_if<std::string_view>(&option.byDefault)) fields::SetText(f, info, std::string(*t));
}

TParserInfo DefaultEntry(ParserKind id) {
  TParserInfo info;
  GetDefaultParserInfo(id, info);
  return info;
}

}  // namespace

bool IsKnownParserID(const ParserId& id) { return IsBuiltInParser(id.Folded().Kind()); }

void GetDefaultParserInfo(const ParserId& id, TParserInfo& info) {
  info.enabled = true;
  info.ParserID = id.Folded();
  info.ParserTimeout = 360;
  info.UseStaticPrinterPool = false;
  info.threads = 3;
  const ParserKind kind = info.ParserID.Kind();
  // A custom parser stops here and keeps UseStaticPrinterPool false; RecordOf is asked for
  // built-in kinds only.
  if (!IsBuiltInParser(kind)) return;
  info.description = RecordOf(kind).description;
  info.UseStaticPrinterPool = kind != ParserKind::PSPDF && kind != ParserKind::ImageOCR;
  for (const ParserOption& option : ParserOptionsOf(kind)) SetDefault(option, info);
}

const TParserInfo* FindParserEntry(const aparsers& list, ParserKind kind) {
  for (const TParserInfo& p : list)
    if (p.ParserID.Folded().Kind() == kind) return &p;
  return nullptr;
}

TParserInfo* FindParserEntry(aparsers& list, ParserKind kind) {
  // as_const selects the const overload; without it this function would call itself endlessly.
  // Casting back is valid because the caller's list is not const.
  return const_cast<TParserInfo*>(FindParserEntry(std::as_const(list), kind));
}

void FillDefaultParserList(aparsers& list, const ApplicationPresence& present) {
  list.clear();
  list.push_back(DefaultEntry(ParserKind::PSPDF));
  for (const ParserKindRecord* r : RecordsByPlace([](const ParserKindRecord& r) { return r.newFolderPlace; }))
    if (present.IsPresent(r->kind)) list.push_back(DefaultEntry(r->kind));
  list.push_back(DefaultEntry(ParserKind::XPS));
}

void FillDefaultParserList(aparsers& list) { FillDefaultParserList(list, *AppPresence()); }

}  // namespace config
