/*
 * Converts stamps to and from a text script whose lines are mostly commands that begin with a
 * backslash. SaveStampFile and LoadStampFile work on a list of stamps and carry each body as plain
 * lines, looking into it only for the kind. WriteStampScript and ReadStampScript translate one
 * such body to and from a StampBody. Below them, WriteStampScriptFile and ReadStampScriptFile deal
 * with bytes and encodings. A change to a command's spelling has to be made on the writing and the
 * reading side alike.
 */
#include "converter/config/StampFiles.h"

#include <cstdio>
#include <utility>
#include <stdexcept>

#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace config {

namespace text = platform::text;

namespace {

// Stamp files are small; a larger file is not one.
constexpr size_t kMaxScriptBytes = 16u << 20;

// A command matches when the lower-cased line begins with its keyword.
bool IsCommand(const std::string& lower, std::string_view keyword) { return lower.rfind(keyword, 0) == 0; }

// The argument stands after the keyword (without its trailing blank) and one
// blank, whatever is there.
std::string ArgumentOf(const std::string& line, std::string_view keyword) {
  // Keywords come with or without their trailing blank, and both give the same argument: "\text "
  // is cut to 5 characters, and the argument starts at index 6.
  if (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
  // A line that ends at the keyword or at the blank after it has an empty argument.
  return line.size() > keyword.size() + 1 ? line.substr(keyword.size() + 1) : std::string();
}

// An argument that runs to the end of its line cannot hold a line break.
std::string OneLine(std::string_view s) {
  // Breaks are dropped, not turned into blanks: "a\r\nb" gives "ab".
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// The number is written with the regional decimal separator, so 12.5 becomes "12,5" where that is
// a comma.
std::string DecimalText(double v) {
  std::string s = text::FloatToStr(v);
  const char separator = text::Regional().decimalSeparator;
  for (char& c : s)
    if (c == '.') c = separator;
  return s;
}

// `digits` is a minimum width and cuts nothing off, so callers mask the value to the digits they
// want.
std::string HexDigits(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, unsigned(v));
  return buf;
}

// The space decides how many bytes count: one for gray, four for CMYK, three for RGB, which also
// serves unknown spaces. The prefix "\text" with RGB 0xFF8000 gives "\textrgbcolor #FF8000".
std::string ColorLine(std::string_view prefix, uint8_t space, uint32_t value) {
  switch (space) {
    case kColorGray: return std::string(prefix) + "graycolor #" + HexDigits(value & 0xFF, 2);
    case kColorCmyk: return std::string(prefix) + "cmykcolor #" + HexDigits(value, 8);
    default: return std::string(prefix) + "rgbcolor #" + HexDigits(value & 0xFFFFFF, 6);
  }
}

uint32_t ReadColor(std::string_view arg) {
  // "$" is the Pascal sign for a hexadecimal number, which is what StrToIntDef is given here. A
  // colour that cannot be read becomes 0.
  const std::string marked = text::ReplaceAll(text::Trim(arg), "#", "$");
  return uint32_t(text::StrToIntDef(marked, 0));
}

// The colour lines of a prefix ("\\text", "\\stroke"): "color" and
// "rgbcolor" are RGB, "cmykcolor" CMYK, "graycolor" gray.
void ReadColorLine(const std::string& line, const std::string& lower, const std::string& prefix, uint8_t& space,
                   uint32_t& value) {
  static constexpr std::pair<std::string_view, uint8_t> kSpaces[] = {
      {"color", kColorRgb}, {"rgbcolor", kColorRgb}, {"cmykcolor", kColorCmyk}, {"graycolor", kColorGray}};
  for (const auto& [name, colorSpace] : kSpaces) {
    const std::string keyword = prefix + std::string(name);
    // The name must follow the prefix directly, so a line matches one entry at most. A line that
    // matches none leaves space and value as they were, which lets ReadStampScript pass each line
    // through here.
    if (!IsCommand(lower, keyword)) continue;
    space = colorSpace;
    value = ReadColor(ArgumentOf(line, keyword));
  }
}

void AddFontLines(std::vector<std::string>& lines, const StampBody& b, const std::string& allText) {
  lines.push_back(ColorLine("\\text", b.textColorSpace, b.textColor));
  if (!b.fontName.empty()) lines.push_back("\\font " + OneLine(b.fontName));
  lines.push_back("\\fontsize " + DecimalText(b.fontSize));
  lines.push_back(std::string("\\fontembed ") + (b.fontEmbed ? "true" : "false"));
  lines.push_back(std::string("\\fontsubset ") + (b.fontSubset ? "true" : "false"));
  // The encoding depends on the characters of the stamp, so the caller has to pass the whole text
  // it wrote.
  lines.push_back("\\fontencoding " + std::to_string(StampFontEncoding(allText)));
}

void AddStrokeLines(std::vector<std::string>& lines, const StampBody& b, int mode, const std::string& width) {
  lines.push_back("\\textrenderingmode " + std::to_string(mode));
  // In other modes the script carries neither stroke width nor stroke colour.
  if (mode == 1 || mode == 2) {
    lines.push_back("\\strokewidth " + OneLine(width));
    lines.push_back(ColorLine("\\stroke", b.strokeColorSpace, b.strokeColor));
  }
}

}  // namespace

// ---- the file layer ------------------------------------------------------------------------

void WriteStampScriptFile(const std::string& fileName, const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\r\n";
  std::string error;
  // The first two bytes mark the text as UTF-16 little-endian; ReadStampScriptFile recognises them
  // in its first branch.
  if (!platform::fs::WriteFileAtomic(fileName, "\xFF\xFE" + text::Utf8ToUtf16LeBytes(body), {}, &error))
    throw std::runtime_error("Unable to write " + fileName + ": " + error);
}

std::vector<std::string> ReadStampScriptFile(const std::string& fileName) {
  std::string error;
  const std::optional<std::string> bytes = platform::fs::ReadFile(fileName, kMaxScriptBytes, &error);
  if (!bytes) throw std::runtime_error("Unable to read " + fileName + ": " + error);
  const std::string& b = *bytes;
  std::string utf8;
  // The cast is needed because char may be signed, and then 0xFF would compare as -1.
  if (b.size() >= 2 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xFE) {
    utf8 = text::Utf16LeBytesToUtf8(std::string_view(b).substr(2));
  } else if (b.size() >= 2 && uint8_t(b[0]) == 0xFE && uint8_t(b[1]) == 0xFF) {
    std::string swapped = b.substr(2);
    // Big-endian text is turned into little-endian by swapping each pair of bytes; an odd last
    // byte stays where it is.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    utf8 = text::Utf16LeBytesToUtf8(swapped);
  } else if (b.rfind("\xEF\xBB\xBF", 0) == 0) {
    utf8 = text::SanitizeUtf8(std::string_view(b).substr(3));
  } else {
    // Without a byte order mark the text is taken as Windows-1252, not as UTF-8.
    utf8 = text::Cp1252ToUtf8(b);
  }
  return SplitTextLines(utf8);
}

// ---- stamp files -----------------------------------------------------------------------------

void SaveStampFile(const std::string& fileName, const TStamps& stamps, bool allStamps) {
  std::vector<std::string> lines;
  for (const TStamp& s : stamps) {
    // Without allStamps the disabled stamps are left out of the file, not just marked.
    if (!allStamps && !s.enabled) continue;
    lines.push_back("\\stamp " + OneLine(s.pages.empty() ? "0" : s.pages));
    // The name line is written even for an empty name, because LoadStampFile takes the line after
    // "\stamp" as the name line.
    lines.push_back("\\stampname " + OneLine(s.name));
    // The trailing blank belongs to the command: LoadStampFile looks for "\disabled " with it.
    if (!s.enabled) lines.push_back("\\disabled ");
    lines.insert(lines.end(), s.body.begin(), s.body.end());
  }
  if (lines.empty()) {
    // Nothing to apply: the file must not exist afterwards.
    std::string error;
    if (platform::fs::FileExists(fileName) && !platform::fs::RemoveRegularFile(fileName, &error))
      throw std::runtime_error("Unable to delete " + fileName + ": " + error);
    return;
  }
  WriteStampScriptFile(fileName, lines);
}

// Stamps are appended to those already in the list; the list is not cleared.
void LoadStampFile(const std::string& fileName, TStamps& stamps) {
  const std::vector<std::string> lines = ReadStampScriptFile(fileName);
  // Points into the vector, whose elements may move on push_back, so it is set anew after each
  // one.
  TStamp* last = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string lower = text::LowerCase(line);
    if (IsCommand(lower, "\\disabled ")) {
      if (last) last->enabled = false;
      continue;
    }
    if (IsCommand(lower, "\\stamp ")) {
      TStamp s;
      // 7 is the length of "\stamp ", and 11 below that of "\stampname ".
      s.pages = line.substr(7);
      if (text::Trim(s.pages).empty()) s.pages = "0";
      // The next line is the name line, whatever it holds.
      if (i + 1 < lines.size()) {
        ++i;
        if (text::StartsText("\\stampname ", lines[i])) s.name = lines[i].substr(11);
      }
      stamps.push_back(std::move(s));
      last = &stamps.back();
      continue;
    }
    // Lines before the first "\stamp" belong to no stamp and are dropped.
    if (!last) continue;
    if (IsCommand(lower, "\\text "))
      last->kind = kStampText;
    else if (IsCommand(lower, "\\starttextbox"))
      last->kind = kStampTextBox;
    else if (IsCommand(lower, "\\image "))
      last->kind = kStampImage;
    else if (IsCommand(lower, "\\importpdfpage "))
      last->kind = kStampPdfPage;
    // The line that set the kind is kept as well, since ReadStampScript works out the kind again
    // from the body.
    last->body.push_back(line);
  }
}

// ---- the body of one stamp -------------------------------------------------------------------

int StampFontEncoding(const std::string& s) {
  // One code point above 255 is enough for 1; other text, the empty one included, gives 9. "é"
  // (233) gives 9, "€" (8364) gives 1.
  size_t pos = 0;
  while (pos < s.size())
    if (text::NextCodePoint(s, pos) > 255) return 1;
  return 9;
}

// The lines of the kind come first, then placement, link and flags, which the kinds share.
// `pdfCopy` matters only for a PDF page stamp.
std::vector<std::string> WriteStampScript(const StampBody& b, const std::string& pdfCopy) {
  std::vector<std::string> lines;
  switch (b.kind) {
    case kStampText: {
      const std::string t = OneLine(b.text);
      lines.push_back("\\text " + t);
      AddStrokeLines(lines, b, b.textMode, b.textStrokeWidth);
      AddFontLines(lines, b, t);
      break;
    }
    case kStampTextBox: {
      lines.push_back("\\starttextbox " + std::to_string(b.boxAlign));
      std::string all;
      for (const std::string& l : b.boxLines) {
        // Such a line would close the box early when the script is read back, so it is refused
        // with an exception.
        if (text::StartsText("\\endtextbox", l))
          throw std::invalid_argument("A text box line cannot begin with \\endtextbox.");
        // Each box line is one script line.
        lines.push_back(OneLine(l));
        // Gathers the text of the whole box, because one font encoding has to serve all its lines.
        all += l;
      }
      lines.push_back("\\endtextbox");
      AddStrokeLines(lines, b, b.boxMode, b.boxStrokeWidth);
      lines.push_back("\\width " + OneLine(b.boxWidth));
      lines.push_back("\\height " + OneLine(b.boxHeight));
      AddFontLines(lines, b, all);
      lines.push_back("\\linespacing " + DecimalText(b.lineSpacing));
      if (b.wordWrap) lines.push_back("\\wordwrap");
      break;
    }
    case kStampImage: {
      const std::string path = text::Trim(OneLine(b.imagePath));
      // Without an existing file no kind line is written, and the script holds just the shared
      // lines below.
      if (path.empty() || !platform::fs::FileExists(path)) break;
      lines.push_back("\\image " + path);
      if (!text::Trim(b.imageWidth).empty()) lines.push_back("\\width " + OneLine(b.imageWidth));
      if (!text::Trim(b.imageHeight).empty()) lines.push_back("\\height " + OneLine(b.imageHeight));
      // The comparison is by text: "100" is left out, while "100.0" would be written.
      if (b.imageScale != "100") lines.push_back("\\scale " + OneLine(b.imageScale));
      break;
    }
    case kStampPdfPage: {
      const std::string path = OneLine(b.pdfPath);
      if (path.empty() || !platform::fs::FileExists(path)) break;
      const std::string page = b.pdfPage.empty() ? "1" : OneLine(b.pdfPage);
      // The script names the copy when there is one, though the test above looks at the original
      // path. Page 3 of "a.pdf" is written as "a.pdf(3)".
      lines.push_back("\\importpdfpage " + (pdfCopy.empty() ? path : pdfCopy) + "(" + page + ")");
      if (b.pdfScale != "100") lines.push_back("\\scale " + OneLine(b.pdfScale));
      break;
    }
    default: break;
  }
  lines.push_back(b.overlay ? "\\overlay" : "\\underlay");
  // Full opacity gets no line, and a reader then keeps the opacity its StampBody already had.
  if (b.opacity < 100) lines.push_back("\\opacity " + std::to_string(b.opacity));
  lines.push_back("\\rotate " + OneLine(b.rotate));
  lines.push_back("\\units " + std::to_string(b.units));
  lines.push_back("\\x " + OneLine(b.x));
  lines.push_back("\\y " + OneLine(b.y));
  const std::string link = text::Trim(OneLine(b.link));
  // A link line needs both the matching action and a link that is not blank.
  if (b.action == kActionHyperlink && !link.empty()) lines.push_back("\\weblink " + link);
  if (b.action == kActionGotoPage && !link.empty()) lines.push_back("\\gotolink " + link);
  // These flags are written only when set; ReadStampScript clears them first, so a missing line
  // reads as off.
  if (b.useCropBox) lines.push_back("\\UseCropBox");
  if (b.useRotate) lines.push_back("\\UseRotate");
  if (b.canUnstamp) lines.push_back("\\canunstamp");
  return lines;
}

// Resets only the fields below, among them the flags that are shown by a line being there or not.
// The others keep what `b` held when no line sets them, so the caller should pass in the defaults
// it wants.
void ReadStampScript(const std::vector<std::string>& lines, StampBody& b) {
  b.fontEmbed = b.fontSubset = true;
  b.overlay = true;
  b.useCropBox = b.useRotate = b.canUnstamp = b.wordWrap = false;

  // Kind pass: the last kind line decides; a text box's own lines are text.
  bool inBox = false;
  // The kind is settled before the main pass because rendering mode, rotation, scale, width and
  // height go to different fields, or are checked differently, by kind.
  for (const std::string& line : lines) {
    const std::string lower = text::LowerCase(line);
    if (inBox) {
      inBox = !IsCommand(lower, "\\endtextbox");
      continue;
    }
    if (IsCommand(lower, "\\text "))
      b.kind = kStampText;
    else if (IsCommand(lower, "\\starttextbox")) {
      b.kind = kStampTextBox;
      inBox = true;
    } else if (IsCommand(lower, "\\image "))
      b.kind = kStampImage;
    else if (IsCommand(lower, "\\importpdfpage"))
      b.kind = kStampPdfPage;
  }

  // An argument that is missing or not a number gives `def`.
  auto intArg = [](const std::string& line, std::string_view kw, int64_t def) {
    return text::StrToIntDef(text::Trim(ArgumentOf(line, kw)), def);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string lower = text::LowerCase(line);
    // Keywords are compared with the lower-cased line and must be in lower case here, though the
    // writer spells "\UseCropBox". Arguments are cut from the original line and keep their case.
    auto is = [&](std::string_view kw) { return IsCommand(lower, kw); };
    if (is("\\usecropbox")) b.useCropBox = true;
    if (is("\\weblink ")) {
      b.action = kActionHyperlink;
      b.link = ArgumentOf(line, "\\weblink ");
    }
    if (is("\\gotolink ")) {
      b.action = kActionGotoPage;
      // The target is stored as a normalised number: "007" becomes "7", and text that is no number
      // becomes "1".
      b.link = std::to_string(intArg(line, "\\gotolink ", 1));
    }
    if (is("\\userotate")) b.useRotate = true;
    if (is("\\units")) b.units = int(intArg(line, "\\units", 4));
    if (is("\\image ")) b.imagePath = ArgumentOf(line, "\\image ");
    if (is("\\canunstamp")) b.canUnstamp = true;
    if (is("\\wordwrap")) b.wordWrap = true;
    if (is("\\overlay")) b.overlay = true;
    if (is("\\underlay")) b.overlay = false;
    if (is("\\opacity")) b.opacity = int(intArg(line, "\\opacity", 100));
    if (is("\\textrenderingmode")) {
      const int mode = int(intArg(line, "\\textrenderingmode", 0));
      if (b.kind == kStampText) b.textMode = mode;
      if (b.kind == kStampTextBox) b.boxMode = mode;
    }
    ReadColorLine(line, lower, "\\text", b.textColorSpace, b.textColor);
    // Text and text box have a width field each; both are set, so the kind does not matter here.
    if (is("\\strokewidth")) b.textStrokeWidth = b.boxStrokeWidth = ArgumentOf(line, "\\strokewidth");
    ReadColorLine(line, lower, "\\stroke", b.strokeColorSpace, b.strokeColor);
    if (is("\\rotate")) {
      const int64_t r = intArg(line, "\\rotate", 0);
      // A PDF page takes quarter turns only, so 45 or -90 becomes "0"; the other kinds keep any
      // whole number.
      if (b.kind == kStampPdfPage)
        b.rotate = (r == 90 || r == 180 || r == 270) ? std::to_string(r) : "0";
      else
        b.rotate = std::to_string(r);
    }
    if (is("\\linespacing")) b.lineSpacing = text::StrToFloatDef(text::Trim(ArgumentOf(line, "\\linespacing")), 0);
    // The blank in the keyword keeps "\fontsize", "\fontembed" and the like from being read as a
    // font name.
    if (is("\\font ")) b.fontName = ArgumentOf(line, "\\font ");
    if (is("\\fontsize")) b.fontSize = text::StrToFloatDef(text::Trim(ArgumentOf(line, "\\fontsize")), 12);
    // Embedding and subsetting stay on unless the argument is "false" in any letter case.
    if (is("\\fontembed")) b.fontEmbed = !text::SameText(text::Trim(ArgumentOf(line, "\\fontembed")), "false");
    if (is("\\fontsubset")) b.fontSubset = !text::SameText(text::Trim(ArgumentOf(line, "\\fontsubset")), "false");
    if (is("\\scale ")) {
      const std::string scale = std::to_string(intArg(line, "\\scale ", 100));
      if (b.kind == kStampPdfPage)
        b.pdfScale = scale;
      else
        b.imageScale = scale;
    }
    if (is("\\importpdfpage")) {
      const std::string arg = ArgumentOf(line, "\\importpdfpage");
      // The last parenthesis opens the page, so a path may hold others: "plan(2).pdf(3)" gives the
      // path "plan(2).pdf". Without one the whole argument is the path and the page is 1.
      const size_t open = arg.rfind('(');
      b.pdfPath = open == std::string::npos ? arg : arg.substr(0, open);
      TIntegerArray pages;
      if (open != std::string::npos) ParsePdfPageList(arg, pages);
      // Only the first page of the list counts; an empty list, zero or a negative number gives
      // page 1.
      b.pdfPage = std::to_string(pages.empty() || pages.front() <= 0 ? 1 : pages.front());
    }
    if (is("\\text ")) b.text = ArgumentOf(line, "\\text ");
    if (is("\\x ")) b.x = text::LowerCase(ArgumentOf(line, "\\x "));
    if (is("\\y ")) b.y = text::LowerCase(ArgumentOf(line, "\\y "));
    if (is("\\width ") || is("\\height ")) {
      const bool width = is("\\width ");
      const std::string v = text::LowerCase(ArgumentOf(line, width ? "\\width " : "\\height "));
      // The same two commands serve images and text boxes. For kinds other than an image the value
      // goes to the box fields.
      if (b.kind == kStampImage)
        (width ? b.imageWidth : b.imageHeight) = v;
      else
        (width ? b.boxWidth : b.boxHeight) = v;
    }
    if (is("\\starttextbox")) {
      const int64_t align = intArg(line, "\\starttextbox", 1);
      // Alignments other than 2 and 3 become 1.
      b.boxAlign = (align == 2 || align == 3) ? uint8_t(align) : 1;
      // A second box in the same body replaces the lines of the first instead of adding to them.
      b.boxLines.clear();
      // The box's lines are verbatim: no command inside is recognised.
      while (i + 1 < lines.size() && !text::StartsText("\\endtextbox", lines[i + 1])) b.boxLines.push_back(lines[++i]);
      // Steps onto the closing line so that it is not handled as a command. A box that is not
      // closed has by now taken the rest of the body.
      if (i + 1 < lines.size()) ++i;
    }
  }
}

}  // namespace config
