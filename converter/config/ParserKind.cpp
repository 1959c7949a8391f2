#include "converter/config/ParserKind.h"

#include <string>

#include "platform/text.h"

namespace config {

ParserKind ParserKindAsWritten(std::string_view id) {
  for (const auto& [kind, text] : detail::kTexts)
    if (text == id) return kind;
  return ParserKind::Custom;
}

ParserKind ParserKindOf(std::string_view id) { return ParserKindAsWritten(platform::text::UpperCase(id)); }

bool IsBuiltInParser(ParserKind kind) { return kind >= ParserKind::PSPDF && kind <= ParserKind::SolidWorks; }

bool IsArchive(ParserKind kind) { return kind == ParserKind::Zip || kind == ParserKind::WinRAR; }

}  // namespace config
