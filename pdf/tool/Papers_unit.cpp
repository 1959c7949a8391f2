/*
 * Turns a paper name into a size in points. The orientation word is taken out of the text, the
 * rest is reduced to capitals without separators, and the result is compared with the rows of the
 * shared paper table reduced the same way.
 */
#include "pdf/tool/Papers_unit.h"

#include <utility>

#include "paper/PaperUtils.h"
#include "platform/text.h"

namespace pdftool {

namespace {

std::string Squeezed(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '+') out += c;
  return out;
}

bool Erase(std::string& text, std::string_view word) {
  const size_t at = text.find(word);
  if (at == std::string::npos) return false;
  text.erase(at, word.size());
  return true;
}

std::pair<int32_t, int32_t> RowSize(size_t row) {
  // The toolkit's DEFAULT is A4-like, the converter's is Letter.
  if (row == 0) return {596, 842};
  return {paper::PapersSizes[row].Width, paper::PapersSizes[row].Height};
}

}  // namespace

TPaperSize PaperSizeFromName(std::string_view name) {
  std::string text = platform::text::UpperCase(std::string(name));
  // PORTRAIT wins when both words are present.
  bool landscape = Erase(text, "LANDSCAPE");
  if (Erase(text, "PORTRAIT")) landscape = false;
  text = Squeezed(text);
  TPaperSize result;
  // The reduced name is returned even when no row matches, so an unknown name has to be told by
  // its size.
  result.Name = text;
  if (text.empty()) return result;
  // Printer sizes first, then the large formats; whole names before prefixes.
  const std::pair<size_t, size_t> tables[] = {{0, size_t(paper::kWindowsPaperRows)},
                                              {size_t(paper::kWindowsPaperRows), size_t(paper::kPaperRows)}};
  // Without the pass for whole names, a text such as "A10" could stop at a row named "A1".
  for (bool whole : {true, false})
    for (const auto& [first, last] : tables)
      for (size_t row = first; row < last; ++row) {
        const std::string rowName = Squeezed(platform::text::UpperCase(paper::PapersSizes[row].Name));
        // In the second pass the row's name must begin the text, and what follows it is ignored.
        const bool match = whole ? rowName == text : text.compare(0, rowName.size(), rowName) == 0;
        if (!match) continue;
        auto [w, h] = RowSize(row);
        if (landscape) std::swap(w, h);
        result.Width = w;
        result.Height = h;
        return result;
      }
  return result;
}

}  // namespace pdftool
