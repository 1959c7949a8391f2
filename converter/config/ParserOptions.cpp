// The option rows of ParserOptions.h turned into the view of ParserTable.h.
#include <vector>

#include "converter/config/ParserTable.h"

namespace config {

namespace {

// The words the rows are written in.
namespace words {
struct NotSetT {};
inline constexpr NotSetT NotSet{};
inline constexpr std::string_view Key{};
inline constexpr OptionStore Plain = OptionStore::Plain;
inline constexpr OptionStore Secret = OptionStore::Secret;
inline constexpr OptionStore Colour = OptionStore::Colour;
inline constexpr OptionStore FolderOnly = OptionStore::FolderOnly;

// Overload choice fixes what a default holds: -1 becomes an int64_t even for a float margin, while
// 1.25f becomes a double. The const char* overload must stay, since a literal would otherwise
// convert to bool.
OptionDefault DefaultOf(NotSetT) { return {}; }
OptionDefault DefaultOf(bool value) { return value; }
OptionDefault DefaultOf(int value) { return int64_t(value); }
OptionDefault DefaultOf(double value) { return value; }
OptionDefault DefaultOf(const char* value) { return std::string_view(value); }
}  // namespace words

// The member of the parser entry that holds a block.
template <class Block>
struct BlockOf;
// BlockOf has no general definition, so a block type missing from the list fails to compile, and
// one listed twice is a redefinition.
#define TESSA_BLOCK_OF(kind, Type, block, OPTIONS) \
  template <>                                      \
  struct BlockOf<Type> {                           \
    static constexpr auto member = &TParserInfo::block; \
  };
TESSA_OPTION_BLOCKS(TESSA_BLOCK_OF)
#undef TESSA_BLOCK_OF

template <class Block, auto Member>
auto& OptionField(TParserInfo& entry) {
  // Both member pointers are template arguments, so each option gets a plain function with no
  // captured state, which the accessor can hold as a pointer.
  return (entry.*BlockOf<Block>::member).*Member;
}

struct KindOptions {
  ParserKind kind;
  std::vector<ParserOption> rows;
};

const std::vector<KindOptions>& AllOptions() {
  using namespace words;
// Place 0 leaves the attribute empty; otherwise Key yields the member's name. CropEPS keeps
// "CropEPS", while ReparseBadPDF becomes "ShellPrintPDF".
#define TESSA_OPTION_ROW(type, member, def, attribute, place, store)                                         \
  ParserOption{#member, place > 0 ? (std::string_view(attribute).empty() ? #member : attribute) : Key, place, \
               store, fields::Accessor<TParserInfo>(&OptionField<Block, &Block::member>), DefaultOf(def)},
// The lambda, called at once, gives each kind its own Block alias for the rows to name.
#define TESSA_KIND_OPTIONS(kind, Type, block, OPTIONS) \
  [] {                                                 \
    using Block = Type;                                \
    return KindOptions{ParserKind::kind, {OPTIONS(TESSA_OPTION_ROW)}}; \
  }(),
  // Built on the first call and unchanged afterwards, so spans and pointers into the rows stay
  // valid.
  static const std::vector<KindOptions> all{TESSA_OPTION_BLOCKS(TESSA_KIND_OPTIONS)};
#undef TESSA_KIND_OPTIONS
#undef TESSA_OPTION_ROW
  return all;
}

template <class T>
bool Holds(const fields::Accessor<TParserInfo>& get) {
  // The alternative held is the getter's signature, which reveals the member's type.
  return std::holds_alternative<T& (*)(TParserInfo&)>(get);
}

}  // namespace

fields::Form ParserOption::FolderForm() const {
  using fields::Form;
  if (Holds<std::string>(get)) return store == OptionStore::Secret ? Form::ScrambledEsc : Form::TextEsc;
  if (Holds<bool>(get)) return Form::Bool;
  if (Holds<float>(get)) return Form::Number;
  // Takes uint8_t and int32_t alike; a Colour option is a plain number here, unlike in TicketForm.
  return Form::Int;
}

fields::Form ParserOption::TicketForm() const {
  using fields::Form;
  if (Holds<std::string>(get)) return store == OptionStore::Secret ? Form::Scrambled : Form::Text;
  if (Holds<bool>(get)) return Form::Bool;
  if (Holds<float>(get)) return Form::Number;
  return store == OptionStore::Colour ? Form::Colour : Form::Int;
}

std::span<const ParserOption> ParserOptionsOf(ParserKind kind) {
  for (const KindOptions& k : AllOptions())
    if (k.kind == kind) return k.rows;
  return {};
}

// Matches the member's name exactly, not the folder attribute: "ReparseBadPDF" is found,
// "ShellPrintPDF" gives null.
const ParserOption* FindParserOption(ParserKind kind, std::string_view key) {
  for (const ParserOption& o : ParserOptionsOf(kind))
    if (o.key == key) return &o;
  return nullptr;
}

}  // namespace config
