#pragma once
// The parser entry: one document kind's switch, limits and options, and the
// built-in kinds a new folder lists. Every entry carries the option blocks of
// all kinds; only the block of its own kind has meaning. A fresh record holds
// zeros, false and empty texts throughout. The options are declared by their
// rows (ParserOptions.h); the view below is what the readers of those rows
// see.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "converter/config/AppPresence.h"
#include "converter/config/ParserKind.h"
#include "converter/config/ParserOptions.h"
#include "converter/config/detail/FieldTables.h"

namespace config {

// The time limit of a job whose parser entry gives none (0).
inline constexpr int32_t kDefaultParserTimeout = 360;

struct TParserInfo {
  bool enabled = false;
  ParserId ParserID;        // its kind, or a custom parser's name
  std::string description;  // shown in the settings dialogs
  std::string data;         // command line of a custom parser
  int32_t threads = 0;      // limits custom parsers only
  int32_t ParserTimeout = 0;  // seconds per job; 0: kDefaultParserTimeout
  bool UseStaticPrinterPool = false;

  // The option blocks, one per kind that has options (ParserOptions.h).
#define TESSA_BLOCK_MEMBER(kind, Type, block, OPTIONS) Type block;
  TESSA_OPTION_BLOCKS(TESSA_BLOCK_MEMBER)
#undef TESSA_BLOCK_MEMBER

  bool operator==(const TParserInfo&) const = default;
};

using aparsers = std::vector<TParserInfo>;

// ---- the option rows ----
enum class OptionStore : uint8_t {
  Plain,
  Secret,      // scrambled in the folder file and in the ticket
  Colour,      // the ticket's colour form
  FolderOnly,  // no key in the ticket
};
// What GetDefaultParserInfo sets; monostate: the field keeps what it held.
using OptionDefault = std::variant<std::monostate, bool, int64_t, double, std::string_view>;

struct ParserOption {
  std::string_view key;        // the member's name, also its ticket key
  std::string_view attribute;  // in the folder file; empty: not carried there
  int place = 0;               // the attribute's place among the kind's
  OptionStore store = OptionStore::Plain;
  fields::Accessor<TParserInfo> get;
  OptionDefault byDefault;

  bool InTicket() const { return store != OptionStore::FolderOnly; }
  fields::Form FolderForm() const;
  fields::Form TicketForm() const;
  // The option's field of an entry as the files' readers and writers see it.
  fields::Field<TParserInfo> FolderField() const { return {attribute, FolderForm(), get}; }
  fields::Field<TParserInfo> TicketField() const { return {key, TicketForm(), get}; }
};
// The kind's options in the order of its rows; none for a kind without options.
std::span<const ParserOption> ParserOptionsOf(ParserKind kind);
// The kind's option of that key (exact), or null.
const ParserOption* FindParserOption(ParserKind kind, std::string_view key);

struct BuiltInParserKind {
  ParserKind kind;
  const char* description;
};
namespace detail {
constexpr size_t BuiltInParserCount() {
  size_t n = 0;
  for (const ParserKindRecord& r : ParserKindRecords()) n += r.role == KindRole::Parser;
  return n;
}
constexpr std::array<BuiltInParserKind, BuiltInParserCount()> BuiltInParsers() {
  std::array<BuiltInParserKind, BuiltInParserCount()> kinds{};
  size_t i = 0;
  for (const ParserKindRecord& r : ParserKindRecords())
    if (r.role == KindRole::Parser) kinds[i++] = {r.kind, r.description.data()};
  return kinds;
}
}  // namespace detail
// The built-in kinds with their descriptions, as their records declare them.
inline constexpr auto kBuiltInParserKinds = detail::BuiltInParsers();

// True when the identifier, ignoring letter case, is a built-in kind.
bool IsKnownParserID(const ParserId& id);

// Fills the built-in defaults of the kind the identifier names in any letter
// case, whose entry it becomes. For an identifier that is no built-in kind
// only the common fields are set (the identifier upper-cased); description
// and data stay.
void GetDefaultParserInfo(const ParserId& id, TParserInfo& info);

// The list's first entry of the kind, its identifier in any letter case, or null.
const TParserInfo* FindParserEntry(const aparsers& list, ParserKind kind);
TParserInfo* FindParserEntry(aparsers& list, ParserKind kind);

// Replaces the list by the one a new folder gets: "PSPDF", every present
// application kind, then "XPS".
void FillDefaultParserList(aparsers& list, const ApplicationPresence& present);
void FillDefaultParserList(aparsers& list);  // uses AppPresence

}  // namespace config
