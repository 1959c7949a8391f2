// richsift: plain text and RTF documents into a print file (PDF).
//
//   richsift -filetoconvert <file> -tempfile <out> -jobtype <type>
//            -rtffontname <name> -rtffontsize <n> -rtffontstyle <n>
//            -rtffontcharset <n> -rtffontcolor <n> -margintop <in>
//            -marginbottom <in> -marginleft <in> -marginright <in>
//            -timeout <seconds> [-paperwidth <pt> -paperheight <pt>
//            [-scaling <per cent>]] end
//
// Text becomes a rich-text document in the font, size, style, colour and
// margins given; rich text is taken as it is, in the character sets it names
// itself. A text that is not UTF-8 is read in the code page of the font's
// character set (a Windows character-set number; the ANSI code page for the
// Western ones), and the font that draws it holds that set's letters: the
// one named when it does, else the installed font fontconfig finds nearest
// to it that does. A page given replaces the document's own (orientation is
// in its width and height); a scale lays the content out on a page that much
// larger (or smaller) and fits it onto the paper, as a printer's scale does.
// A headless office suite with a profile of its own lays it out into PDF,
// which keeps the text searchable. An empty -tempfile prints the result to
// the default printer instead. The output appears under its name only once it is complete.
// Exit 0 done, 2 usage, 3 conversion failed, 4 print failed.
#include "converter/pipeline/helpers/HelperRun.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "platform/text.h"

#include <fontconfig/fontconfig.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

// Rich text grows a text up to tenfold; longer texts are refused.
constexpr size_t kMaxText = size_t(16) << 20;

int Usage() {
  std::fprintf(stderr, "usage: richsift -filetoconvert <file> -tempfile <out> [-option value]... end\n");
  return helpers::Finish(2);
}

bool IsRtf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char head[5] = {};
  return in.read(head, 5) && std::string(head, 5) == "{\\rtf";
}

// Margins arrive in inches with either decimal separator; below 0 for none.
long MarginTwips(const std::map<std::string, std::string>& o, const char* option) {
  auto it = o.find(option);
  if (it == o.end()) return -1;
  std::string v = it->second;
  for (char& c : v)
    if (c == ',') c = '.';
  char* end = nullptr;
  const double inches = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || !(inches >= 0) || inches > 20) return -1;
  return long(inches * 1440 + 0.5);
}

long Number(const std::map<std::string, std::string>& o, const char* option) {
  auto it = o.find(option);
  return it == o.end() ? 0 : std::strtol(it->second.c_str(), nullptr, 10);
}

// The page asked for: the paper in points and the content's scale.
struct Page {
  long width = 0, height = 0;  // points
  long scale = 100;            // per cent
  // The page the content is laid out on, in twips.
  long LayoutTwips(long points) const { return points * 20 * 100 / scale; }
};

// A paper between half an inch and 200 inches a side, a scale of 1 to 1000
// per cent; anything else is not taken.
std::optional<Page> PageOf(const std::map<std::string, std::string>& o) {
  if (!o.count("-paperwidth") || !o.count("-paperheight")) return std::nullopt;
  Page p{Number(o, "-paperwidth"), Number(o, "-paperheight"), o.count("-scaling") ? Number(o, "-scaling") : 100};
  auto fits = [](long v, long low, long high) { return v >= low && v <= high; };
  if (!fits(p.width, 36, 14400) || !fits(p.height, 36, 14400) || !fits(p.scale, 1, 1000)) return std::nullopt;
  return p;
}

// The rich-text words of the page: size and, when wider than high, landscape.
std::string PageWords(const Page& p) {
  return "\\paperw" + std::to_string(p.LayoutTwips(p.width)) + "\\paperh" + std::to_string(p.LayoutTwips(p.height)) +
         (p.width > p.height ? "\\landscape" : "");
}

// A rich-text document on the page given: its own page words (document and
// section size and orientation) are dropped and the page's come first.
std::string RtfOnPage(const std::string& rtf, const Page& page) {
  static const char* const kPageWords[] = {"paperw", "paperh", "landscape", "pgwsxn", "pghsxn", "lndscpsxn"};
  std::string out;
  out.reserve(rtf.size() + 64);
  size_t i = 0;
  // "{\rtf1" stays first; the page follows it.
  if (rtf.compare(0, 5, "{\\rtf") == 0) {
    i = 5;
    while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) ++i;
    out = rtf.substr(0, i) + PageWords(page);
  }
  while (i < rtf.size()) {
    if (rtf[i] != '\\' || i + 1 >= rtf.size() || !std::isalpha(static_cast<unsigned char>(rtf[i + 1]))) {
      // Text and control symbols (an escaped backslash or brace, a byte
      // written in hexadecimal) pass as they are.
      out += rtf[i++];
      if (out.back() == '\\' && i < rtf.size()) out += rtf[i++];
      continue;
    }
    size_t end = i + 1;
    while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end]))) ++end;
    const std::string word = rtf.substr(i + 1, end - i - 1);
    size_t number = end;
    if (number < rtf.size() && rtf[number] == '-') ++number;
    while (number < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[number]))) ++number;
    size_t next = number < rtf.size() && rtf[number] == ' ' ? number + 1 : number;
    bool dropped = false;
    for (const char* w : kPageWords) dropped = dropped || word == w;
    if (!dropped) out.append(rtf, i, next - i);
    // Binary data is copied as it stands, whatever bytes it holds.
    if (word == "bin") {
      const size_t bytes = std::min<size_t>(std::strtoul(rtf.c_str() + end, nullptr, 10), rtf.size() - next);
      out.append(rtf, next, bytes);
      next += bytes;
    }
    i = next;
  }
  return out;
}

// A font name as the font table can hold it.
std::string TableName(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != '{' && c != '}' && c != '\\' && c != ';') out += c;
  return out;
}

// The font's character set; a number no character set has counts as the
// default one.
uint8_t CharSetOf(const std::map<std::string, std::string>& o) {
  const long set = Number(o, "-rtffontcharset");
  return set >= 0 && set <= 255 ? uint8_t(set) : 0;
}

// The text as UTF-8: as it stands when it is UTF-8, else read in the code
// page of the character set.
std::string TextInUtf8(const std::string& bytes, uint8_t charSet) {
  return platform::text::IsValidUtf8(bytes) ? bytes : platform::text::FontTextToUtf8(bytes, charSet);
}

// The family that draws text of the character set: the one named when the
// font fontconfig gives for it holds the letters of the set's language,
// else the first font in fontconfig's order of likeness to the named one that
// does. The Western sets, and a language no installed font holds, keep the
// name.
std::string FamilyFor(const std::string& named, long style, uint8_t charSet) {
  const std::string_view language = platform::text::FontCharSetLanguage(charSet);
  if (language.empty()) return named;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return named;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(named.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, style & 1 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, style & 2 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  std::string family = named;
  const std::string tag(language);
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcLangSet* languages = nullptr;
    FcChar8* name = nullptr;
    if (FcPatternGetLangSet(fonts->fonts[i], FC_LANG, 0, &languages) != FcResultMatch ||
        FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(tag.c_str())) != FcLangEqual)
      continue;
    if (i > 0 && FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
      family = reinterpret_cast<const char*>(name);
    break;
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return family;
}

void AppendUnicode(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    if (cp == '\\' || cp == '{' || cp == '}') out += '\\';
    if (cp == '\n') out += "\\par\n";
    else if (cp == '\t') out += "\\tab ";
    else if (cp >= 0x20) out += char(cp);
    return;
  }
  auto one = [&out](uint32_t unit) { out += "\\u" + std::to_string(int16_t(uint16_t(unit))) + "?"; };
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    one(0xD800 + (cp >> 10));
    one(0xDC00 + (cp & 0x3FF));
  } else {
    one(cp);
  }
}

// The text (UTF-8) as a rich-text document in the requested look.
std::string TextAsRtf(const std::string& text, const std::map<std::string, std::string>& o,
                      const std::optional<Page>& page) {
  std::string named = TableName(o.count("-rtffontname") ? o.at("-rtffontname") : std::string());
  if (named.empty()) named = "Monospace";
  const long size = Number(o, "-rtffontsize");
  const long style = Number(o, "-rtffontstyle");
  const uint8_t charSet = CharSetOf(o);
  const std::string font = TableName(FamilyFor(named, style, charSet));
  const unsigned long color = std::strtoul(o.count("-rtffontcolor") ? o.at("-rtffontcolor").c_str() : "0", nullptr, 10);
  const std::string fontSet =
      platform::text::FontCharSetLanguage(charSet).empty() ? "" : "\\fcharset" + std::to_string(charSet);
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern" + fontSet + " " + font + ";}}";
  rtf += "{\\colortbl;\\red" + std::to_string(color & 0xFF) + "\\green" + std::to_string((color >> 8) & 0xFF) +
         "\\blue" + std::to_string((color >> 16) & 0xFF) + ";}\n";
  if (page) rtf += PageWords(*page);
  for (const auto& [option, word] : {std::pair{"-margintop", "\\margt"}, std::pair{"-marginbottom", "\\margb"},
                                     std::pair{"-marginleft", "\\margl"}, std::pair{"-marginright", "\\margr"}})
    if (const long twips = MarginTwips(o, option); twips >= 0) rtf += word + std::to_string(twips);
  rtf += "\\f0\\fs" + std::to_string(2 * (size > 0 && size <= 400 ? size : 10)) + "\\cf1";
  if (style & 1) rtf += "\\b";
  if (style & 2) rtf += "\\i";
  if (style & 4) rtf += "\\ul";
  if (style & 8) rtf += "\\strike";
  rtf += " ";
  for (size_t i = 0; i < text.size();)
    if (const char32_t cp = platform::text::NextCodePoint(text, i); cp != '\r') AppendUnicode(rtf, cp);
  return rtf + "}\n";
}

// The document through the office suite into PDF in the scratch folder.
int OfficeToPdf(const std::string& file, const std::string& pdf, const std::string& scratch, int32_t seconds) {
  // The suite's home is the scratch folder; ours stays, so that printing
  // afterwards finds the account's default printer there.
  const int office = helpers::RunTool({"soffice", "--headless", "--norestore", "--nologo", "--nolockcheck",
                                       "-env:UserInstallation=file://" + scratch + "/profile", "--convert-to", "pdf",
                                       "--outdir", scratch + "/out", helpers::SafePath(file)},
                                      "/dev/null", seconds, {"HOME=" + scratch});
  const std::string made = scratch + "/out/" + std::filesystem::path(file).stem().string() + ".pdf";
  if (office != 0 || !platform::fs::RenameNoReplace(made, pdf)) return 3;
  return 0;
}

// The laid-out pages fitted onto the paper, in place (a scale's last step).
int FitOntoPaper(const std::string& pdf, const Page& page, const std::string& scratch, int32_t seconds) {
  const std::string fitted = scratch + "/fitted.pdf";
  const int gs = helpers::RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dFIXEDMEDIA",
                                   "-dPDFFitPage", "-dDEVICEWIDTHPOINTS=" + std::to_string(page.width),
                                   "-dDEVICEHEIGHTPOINTS=" + std::to_string(page.height),
                                   "-sOutputFile=" + fitted, helpers::SafePath(pdf)},
                                  scratch + "/gs.out", seconds);
  if (gs != 0 || !platform::fs::DeleteFile(pdf) || !platform::fs::RenameNoReplace(fitted, pdf)) {
    std::fprintf(stderr, "richsift: cannot fit the pages onto the paper: %s\n", helpers::ReadAll(scratch + "/gs.out").c_str());
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::TakeResultChannel();
  std::map<std::string, std::string> o;
  bool ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "end") {
      ended = true;
      break;
    }
    if (a.size() < 2 || a[0] != '-' || i + 1 >= argc) return Usage();
    o[a] = argv[++i];
  }
  if (!ended || !o.count("-filetoconvert") || !o.count("-tempfile")) return Usage();
  const std::string file = o["-filetoconvert"];
  const std::string target = o["-tempfile"];
  const int32_t seconds = std::atoi(o["-timeout"].c_str());  // 0 when missing: the runners' default

  // A scratch folder beside nothing of the caller's, in the current (work)
  // folder, removed with its tree however the conversion ends.
  std::optional<platform::ids::TempDir> work;
  try {
    work.emplace("richsift.", std::filesystem::current_path().string());
  } catch (const std::exception&) {
    return helpers::Finish(3);
  }
  const std::string scratch = platform::fs::ExcludeTrailingSlash(work->path());
  const std::string printFile = scratch + "/print.pdf";
  const std::optional<Page> page = PageOf(o);
  int result = 3;
  std::string why;
  const std::string rtf = scratch + "/" + std::filesystem::path(file).stem().string() + ".rtf";
  if (IsRtf(file) && !page) {
    result = OfficeToPdf(file, printFile, scratch, seconds);
  } else if (const auto text = platform::fs::ReadFile(file, kMaxText, &why)) {
    const std::string laid = IsRtf(file) ? RtfOnPage(*text, *page) : TextAsRtf(TextInUtf8(*text, CharSetOf(o)), o, page);
    result = platform::fs::WriteFile(rtf, laid) ? OfficeToPdf(rtf, printFile, scratch, seconds) : 3;
  } else {
    std::fprintf(stderr, "richsift: %s\n", why.c_str());
  }
  if (result == 0 && page && page->scale != 100) result = FitOntoPaper(printFile, *page, scratch, seconds);
  if (result == 0) {
    if (!target.empty()) {
      result = helpers::PlaceComplete(printFile, target) ? 0 : 3;
    } else {
      // No spool file: the printer the converter made the default.
      result = helpers::PrintAndWait(printFile, std::filesystem::path(file).filename()) ? 0 : 4;
    }
  } else {
    std::fprintf(stderr, "richsift: cannot convert %s\n", file.c_str());
    result = 3;
  }
  work.reset();
  return helpers::Finish(result);
}
