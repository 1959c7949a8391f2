// The text side of the page creator: fonts, text operators, bidirectional
// order, wrapping and measuring.
#include <fribidi.h>

#include <cmath>
#include <vector>

#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/PDFFont_unit.h"
#include "pdf/core/PDFTypes_unit.h"
#include "platform/escape.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;
namespace escape = platform::escape;
namespace text = platform::text;

namespace {

// TextWidth of A + B from the widths of A and B: each text's width lacks
// one character spacing at its end, and a space at the end of A takes word
// spacing once B follows it.
float JoinedWidth(const TPDFCreatorAttribute& state, float a, std::string_view aText, float b,
                  std::string_view bText) {
  if (aText.empty()) return b;
  if (bText.empty()) return a;
  float w = a + b + state.CharSpacing;
  if (aText.back() == ' ' && state.WordSpacing > 0) w += state.WordSpacing;
  return w;
}

std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (size_t pos = 0; pos < s.size();) out.push_back(text::NextCodePoint(s, pos));
  return out;
}

std::string Utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::AppendUtf8(out, c);
  return out;
}

// The characters of a text, each as its UTF-8 bytes.
std::vector<std::string> Characters(std::string_view s) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < s.size();) {
    const size_t start = pos;
    text::NextCodePoint(s, pos);
    out.emplace_back(s.substr(start, pos - start));
  }
  return out;
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

// ---- bidirectional order -------------------------------------------------------------------

std::string ReorderBidiText(std::string_view logical) {
  if (logical.empty()) return {};
  const std::u32string chars = CodePoints(logical);
  const auto len = FriBidiStrIndex(chars.size());
  if (size_t(len) != chars.size() || len <= 0) return std::string(logical);
  std::vector<FriBidiChar> str(chars.begin(), chars.end());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size());
  std::vector<FriBidiStrIndex> map(chars.size());
  for (FriBidiStrIndex i = 0; i < len; ++i) map[size_t(i)] = i;
  fribidi_get_bidi_types(str.data(), len, types.data());
  fribidi_get_bracket_types(str.data(), len, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_LTR;
  // No mirroring and no removal of marks: only the order changes, runs of
  // one level in display order and right-to-left runs reversed.
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, levels.data()) ||
      !fribidi_reorder_line(0, types.data(), len, 0, base, levels.data(), nullptr, map.data())) {
    platform::log::Error("ReorderBidiText The visual order of a text could not be found; it is drawn as written");
    return std::string(logical);
  }
  std::u32string visual;
  visual.reserve(chars.size());
  for (FriBidiStrIndex i : map) visual.push_back(chars[size_t(i)]);
  return Utf8(visual);
}

// ---- fonts -----------------------------------------------------------------------------------

int TPDFCreator::AddFont(std::string_view fontName, int encoding, std::string_view options) {
  return pdfcore::AddFont(*Writer, fontName, encoding, options);
}

void TPDFCreator::SetFont(int index, float size) {
  // The font is taken by its number, never by a position in a list sorted
  // as text.
  TPDFFont* font = GetFont(*Writer, index);
  if (!font) return;
  WriteFontOperator("/" + font->ResourceName, size);
  State.FontSize = size;
  State.Font = font;
  if (State.Leading < size && size >= 5) SetLeading(size - 5);
  PageFonts.insert(font->ResourceName);
}

void TPDFCreator::ShiftFontPages(int from) {
  for (auto& f : Writer->Fonts)
    if (auto* font = dynamic_cast<TPDFFont*>(f.get())) font->ShiftPages(from);
}

void TPDFCreator::AddFontPages(int page) {
  for (auto& f : Writer->Fonts)
    if (auto* font = dynamic_cast<TPDFFont*>(f.get()); font && PageFonts.count(font->ResourceName)) font->AddPage(page);
}

// ---- text operators ----------------------------------------------------------------------

void TPDFCreator::ShowText(std::string_view textIn) {
  const std::string visual = ReorderBidiText(textIn);
  TPDFFont* font = State.Font;
  std::string operand;
  if (font && font->IsComposite()) {
    // Two-byte codes of the whole code point (never only its low 16 bits).
    operand = "<";
    for (char32_t c : CodePoints(visual)) {
      const uint32_t code = uint32_t(font->MapChar(c)) & 0xFFFF;
      for (int shift = 12; shift >= 0; shift -= 4) operand += kHex[(code >> shift) & 0xF];
    }
    operand += ">";
  } else {
    // One-byte codes: the Windows-1252 form of the text, "?" where it has
    // no character; a font records each character it draws and names the
    // code it keeps for it.
    std::string bytes = text::Utf8ToCp1252(visual);
    if (font)
      for (char& b : bytes) {
        const std::string one = text::Cp1252ToUtf8(std::string_view(&b, 1));
        size_t pos = 0;
        const int32_t code = font->MapChar(text::NextCodePoint(one, pos));
        if (code >= 0 && code <= 255) b = char(code);
      }
    operand = "(" + escape::PdfLiteral(bytes, escape::Controls::Named) + ")";
  }
  WriteContentLine(operand + " Tj");
}

void TPDFCreator::ShowTextAt(std::string_view textIn, int angle, float x, float y) {
  BeginText();
  if (angle == 0) {
    MoveTextPosition(x, y);
  } else {
    const float t = float(angle * 0.017453292519943295);
    SetTextMatrix(std::cos(t), std::sin(t), -std::sin(t), std::cos(t), Converted(x), Converted(y));
  }
  ShowText(textIn);
  EndText();
}

// ---- wrapping -----------------------------------------------------------------------------

std::string NextWrapToken(std::string_view textIn, size_t& pos) {
  if (pos >= textIn.size()) return {};
  size_t i = pos;
  for (; i + 1 < textIn.size(); ++i) {
    if (textIn[i] == ' ') break;
    if (textIn[i] == '\n' && i > 0 && textIn[i - 1] == '\r') break;
  }
  std::string token(textIn.substr(pos, i - pos + 1));
  pos = i + 1;
  return token;
}

void TPDFCreator::DrawWrappedLine(std::string_view line, const TTextRect& rect, bool wordWrap, uint8_t align,
                                  float lineGap, float& y, bool& below) {
  const std::vector<std::string> chars = Characters(line);
  const size_t n = chars.size();
  size_t start = 0;  // first character of the piece S
  while (start < n) {
    std::string s = chars[start];
    float width = TextWidth(s);  // of S, grown with it: measuring S anew each time costs its square
    size_t i = start;  // last character of S
    size_t lastSpace = 0;
    size_t resume;  // where the next piece starts
    for (;;) {
      const bool atEnd = i + 1 >= n;
      const std::string next = atEnd ? std::string() : chars[i + 1];
      if (next == " ") lastSpace = i - start + 1;
      const float joined = atEnd ? width : JoinedWidth(State, width, s, TextWidth(next), next);
      if (!atEnd && joined < rect.Width) {
        s += next;
        width = joined;
        ++i;
        continue;
      }
      resume = atEnd ? n : (next == " " ? i + 2 : i + 1);
      if (!atEnd && next != " " && wordWrap && lastSpace > 0) {
        // Back to the last space: the word goes to the next piece, the
        // space itself is dropped.
        s.clear();
        for (size_t k = start; k < start + lastSpace; ++k) s += chars[k];
        resume = start + lastSpace + 1;
      }
      break;
    }
    y -= TextHeight(s);
    if (y < rect.Top - rect.Height) {
      below = true;
      return;
    }
    float offset = 0;
    if (align == 1) offset = rect.Width - TextWidth(s);
    if (align == 2) offset = (rect.Width - TextWidth(s)) / 2;
    BeginText();
    MoveTextPosition(rect.Left + offset, y);
    ShowText(s);
    EndText();
    y -= lineGap;
    start = resume;
  }
}

void TPDFCreator::WrapTextInRect(const TTextRect& rect, std::string_view textIn, bool wordWrap, uint8_t align,
                                 float lineGap) {
  float y = rect.Top;
  size_t pos = 0;
  // The line grows token by token; it is neither copied nor measured anew
  // per token, so a long line costs its length, not its square.
  std::string line;
  float lineWidth = 0;
  bool done = false, below = false;
  do {
    const size_t savedPos = pos, prevSize = line.size();
    const std::string token = NextWrapToken(textIn, pos);
    line += token;
    if (token.find("\r\n") != std::string::npos) {
      line = text::ReplaceAll(line, "\r\n", "");
      done = true;
    }
    if (pos >= textIn.size()) done = true;
    if (wordWrap) {
      lineWidth = done ? TextWidth(line)
                       : JoinedWidth(State, lineWidth, std::string_view(line).substr(0, prevSize), TextWidth(token),
                                     token);
    }
    float rightEnd = rect.Left + lineWidth;
    if (!line.empty() && line.back() == ' ') rightEnd -= TextWidth(" ");
    const bool tooWide = wordWrap && rightEnd >= rect.Left + rect.Width;
    if (tooWide || done) {
      done = false;
      if (tooWide) {
        done = pos >= textIn.size();
        if (prevSize > 0) {
          line.resize(prevSize);
          pos = savedPos;
          done = false;
        }
      }
      if (!line.empty() && line.back() == ' ') line.pop_back();
      DrawWrappedLine(line, rect, wordWrap, align, lineGap, y, below);
      if (below) return;
      line.clear();
      lineWidth = 0;
    }
  } while (pos < textIn.size() && !done);
}

// ---- measuring ------------------------------------------------------------------------------

float TPDFCreatorAttribute::TextWidth(std::string_view textIn) const {
  if (!Font) return 0;
  const std::u32string chars = CodePoints(textIn);
  float sum = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    float w = float(Font->GetCharWidth(chars[i])) * FontSize / 1000;
    if (HorizontalScaling != 0 && HorizontalScaling != 100) w = w * HorizontalScaling / 100;
    w = w > 0 ? w + CharSpacing : 0;
    if (chars[i] == U' ' && WordSpacing > 0 && i + 1 < chars.size()) w += WordSpacing;
    sum += w;
  }
  return sum - CharSpacing;
}

float TPDFCreatorAttribute::TextHeight(std::string_view textIn) const {
  float height = 0.85f * FontSize;
  if (!Font) return height;
  for (char32_t c : CodePoints(textIn)) {
    TFontBox box{};
    Font->GetCharBBox(c, box);
    height = std::max(height, float(box[3]) * FontSize / 1000);
  }
  return height;
}

void TPDFCreatorAttribute::GetCharBox(char32_t ch, int32_t box[4]) const {
  TFontBox b{};
  if (Font) Font->GetCharBBox(ch, b);
  for (int i = 0; i < 4; ++i) box[i] = Font ? RoundHalfEven(double(b[size_t(i)]) * FontSize / 1000) : 0;
}

}  // namespace pdfcompose
