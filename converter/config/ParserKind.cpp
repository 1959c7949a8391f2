/*
 * Looks up parser kinds by identifier and by settings section, using the records of the header.
 * The section table is built and checked at compile time, so a section lookup is plain indexing.
 */
#include "converter/config/ParserKind.h"

#include <array>
#include <string>

#include "platform/text.h"

namespace config {

namespace {

// The kind of each section, in file order (Custom: none).
constexpr std::array<ParserKind, kAppKindCount> SectionKinds() {
  // Entries start as Custom, the enumeration's zero value, so a section that no record claims can
  // be recognised.
  std::array<ParserKind, kAppKindCount> kinds{};
  for (const ParserKindRecord& r : ParserKindRecords())
    if (r.section.app != kAppKindCount) kinds[size_t(r.section.app)] = r.kind;
  return kinds;
}

constexpr bool EverySectionIsOneKinds() {
  for (const ParserKind kind : SectionKinds())
    if (kind == ParserKind::Custom) return false;
  // The loop above finds sections without a kind; this count finds a section claimed by two kinds,
  // which would push the total above kAppKindCount.
  size_t sections = 0;
  for (const ParserKindRecord& r : ParserKindRecords()) sections += r.section.app != kAppKindCount;
  return sections == size_t(kAppKindCount);
}
static_assert(EverySectionIsOneKinds(), "each application section is the section of one kind");

constexpr auto kSectionKinds = SectionKinds();

}  // namespace

ParserKind ParserKindAsWritten(std::string_view id) {
  if (id.empty()) return ParserKind::Custom;
  for (const ParserKindRecord& r : ParserKindRecords())
    if (r.id == id) return r.kind;
  return ParserKind::Custom;
}

ParserId::ParserId(std::string_view text) : kind_(ParserKindAsWritten(text)) {
  // The name stays empty for a known kind, so the defaulted comparisons depend on the kind alone.
  if (kind_ == ParserKind::Custom) name_ = text;
}

ParserId ParserId::Folded() const {
  return kind_ == ParserKind::Custom ? ParserId(platform::text::UpperCase(name_)) : *this;
}

const ParserKindRecord& RecordOfSection(AppKind app) {
  // Numbers outside the table, kAppKindCount included, give Custom's record.
  return RecordOf(app >= 0 && app < kAppKindCount ? kSectionKinds[size_t(app)] : ParserKind::Custom);
}

}  // namespace config
