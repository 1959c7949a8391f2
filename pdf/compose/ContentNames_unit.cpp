/*
 * Finds the resource names in page content and replaces some of them, working on the bytes without
 * building objects. ScanContent walks the content once, holds name tokens back until the next
 * operator tells their category, and hands them to a callback. One caller gathers the names, the
 * other copies the content around the tokens it replaces. The callback gets the tokens in content
 * order with their byte offsets, and the replacing depends on that order.
 */
#include "pdf/compose/ContentNames_unit.h"

#include <optional>
#include <vector>

namespace pdfcompose {

namespace {

bool IsSpace(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// End is one past the last byte and Start is at the slash. Both are offsets into the scanned
// content, so Name may be shorter than the range when it held # escapes.
struct TNameToken {
  size_t Start = 0, End = 0;  // the bytes of "/name"
  std::string Name;           // decoded
};

std::string DecodeName(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Both digits must be present and valid, otherwise the # stays as an ordinary character: A#20B
    // becomes "A B", while A#2 is left as it is.
    if (raw[i] == '#' && i + 2 < raw.size() + 0 && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
      out.push_back(char(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2])));
      i += 2;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// No value means that the operator's names are not resources of these categories, such as the tag
// before BDC; they are still reported but not renamed.
std::optional<TResourceCategory> OperatorCategory(std::string_view op) {
  if (op == "Tf") return TResourceCategory::Font;
  if (op == "Do") return TResourceCategory::XObject;
  if (op == "gs") return TResourceCategory::ExtGState;
  if (op == "cs" || op == "CS") return TResourceCategory::ColorSpace;
  if (op == "sh") return TResourceCategory::Shading;
  if (op == "scn" || op == "SCN") return TResourceCategory::Pattern;
  return std::nullopt;
}

// One pass over the content; OnName sees every name token with the
// category its operator gives it (none for other operators).
template <class OnName>
void ScanContent(std::string_view s, OnName onName) {
  // Operands come before their operator, so names wait here until it is read. In "/F1 12 Tf" F1 is
  // held past the number and reported as a font at Tf.
  std::vector<TNameToken> pending;
  bool inImageDict = false;
  bool nextIsImageColorSpace = false;
  size_t i = 0;
  const size_t n = s.size();
  auto flush = [&](std::optional<TResourceCategory> category) {
    for (const TNameToken& t : pending) onName(t, category);
    pending.clear();
  };
  while (i < n) {
    const unsigned char c = s[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
    } else if (c == '(') {
      // The first pass reads the opening bracket itself and raises the depth to 1, so balanced
      // inner brackets do not end the string.
      int depth = 0;
      while (i < n) {
        const char d = s[i++];
        if (d == '\\') {
          // Skips the escaped byte, so an escaped bracket does not change the depth.
          ++i;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
    } else if (c == '<' && i + 1 < n && s[i + 1] == '<') {
      // Only the marks are stepped over, so names inside a dictionary are held for the operator
      // after it. This test must precede the one for a single "<", which would take the dictionary
      // for a hex string.
      i += 2;
    } else if (c == '>' && i + 1 < n && s[i + 1] == '>') {
      i += 2;
    } else if (c == '<') {
      while (i < n && s[i] != '>') ++i;
      // Steps over the ">"; in an unclosed string i ends at n + 1, which still stops the loop.
      ++i;
    } else if (c == '/') {
      TNameToken t;
      t.Start = i++;
      while (i < n && !IsSpace(s[i]) && !IsDelimiter(s[i])) ++i;
      t.End = i;
      t.Name = DecodeName(s.substr(t.Start + 1, t.End - t.Start - 1));
      if (inImageDict) {
        // No operator follows inside an inline image, so names are reported at once. In "/CS /Cs1"
        // the key gets no category and sets the flag, and Cs1 is then reported as a colour space.
        if (nextIsImageColorSpace) {
          onName(t, TResourceCategory::ColorSpace);
          nextIsImageColorSpace = false;
        } else {
          onName(t, std::nullopt);
          nextIsImageColorSpace = t.Name == "CS" || t.Name == "ColorSpace";
        }
      } else {
        pending.push_back(std::move(t));
      }
    } else if (IsDelimiter(c)) {
      ++i;  // brackets, braces, a stray ")" or ">"
    } else {
      const size_t start = i;
      while (i < n && !IsSpace(s[i]) && !IsDelimiter(s[i])) ++i;
      const std::string_view word = s.substr(start, i - start);
      const unsigned char f = word[0];
      const bool number = (f >= '0' && f <= '9') || f == '-' || f == '+' || f == '.';
      // Numbers are operands, so the held names keep waiting.
      if (number) continue;
      if (inImageDict) {
        nextIsImageColorSpace = false;
        if (word != "ID") continue;
        inImageDict = false;
        // The data runs from one byte after ID to an EI standing as a word.
        size_t p = i + 1;
        // Without a closing EI the rest of the content counts as image data and the scan ends.
        size_t end = n;
        // EI must have white space before it, and white space, a delimiter or the end after it, so
        // the letters within a longer run of data do not end the image.
        for (size_t q = p; q + 1 < n; ++q)
          if (s[q] == 'E' && s[q + 1] == 'I' && q > 0 && IsSpace(s[q - 1]) && (q + 2 >= n || IsSpace(s[q + 2]) || IsDelimiter(s[q + 2]))) {
            end = q + 2;
            break;
          }
        i = end;
        continue;
      }
      if (word == "BI") {
        flush(std::nullopt);
        inImageDict = true;
        continue;
      }
      flush(OperatorCategory(word));
    }
  }
  // Names after the last operator are reported too, so the list of names is complete even for
  // content that breaks off.
  flush(std::nullopt);
}

}  // namespace

const char* ResourceCategoryKey(TResourceCategory category) {
  switch (category) {
    case TResourceCategory::Shading: return "Shading";
    case TResourceCategory::ExtGState: return "ExtGState";
    case TResourceCategory::ColorSpace: return "ColorSpace";
    case TResourceCategory::XObject: return "XObject";
    case TResourceCategory::Font: return "Font";
    case TResourceCategory::Pattern: return "Pattern";
  }
  // Reached only with a value outside the enumeration.
  return "";
}

std::set<std::string> ContentNameTokens(std::string_view content) {
  std::set<std::string> names;
  ScanContent(content, [&](const TNameToken& t, std::optional<TResourceCategory>) { names.insert(t.Name); });
  return names;
}

// Copies the stretches between renamed tokens unchanged, so spacing and untouched names keep their
// exact bytes. With F1 renamed to F9, "/F1 12 Tf" first gives "/F9", copied becomes 3, and the
// tail " 12 Tf" follows at the end.
std::string RenameContentResources(std::string_view content, const TNameRenaming& renaming) {
  std::string out;
  out.reserve(content.size() + content.size() / 8);
  size_t copied = 0;
  ScanContent(content, [&](const TNameToken& t, std::optional<TResourceCategory> category) {
    if (!category) return;
    // The category's value is the index, so the maps must stand in the order of the enumeration.
    const auto& map = renaming[size_t(*category)];
    const auto it = map.find(t.Name);
    if (it == map.end()) return;
    out.append(content.substr(copied, t.Start - copied));
    out += '/';
    // The new name is written as it stands, so it must already be in the form the content needs;
    // the lookup above used the decoded old name.
    out += it->second;
    copied = t.End;
  });
  out.append(content.substr(copied));
  return out;
}

}  // namespace pdfcompose
