/*
 * Picks a handler for a requested font name and lets it do the mapping, measuring and writing.
 * AddFont builds a TPDFFont, whose constructor parses the options, resolves the name through the
 * font map and chooses the handler from the file's extension and leading bytes, with Helvetica as
 * the last resort. MapChar and the measuring calls then go straight to that handler, while AddPage
 * collects page numbers. WriteFont comes last: it has the handler store its objects, then links
 * the result into the recorded pages, so a page recorded after it gets no entry.
 */
#include "pdf/core/PDFFont_unit.h"

#include <algorithm>
#include <charconv>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/FontHandlers.h"
#include "pdf/core/FontMap_unit.h"
#include "pdf/core/FontReaders_unit.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcore {

namespace txt = platform::text;

namespace {
// Accepts the text only if the whole of it is a number that fits 32 bits: "12x" stops the parse
// before the end and raises, as do empty text and overflow. The key serves only the error message.
int32_t ToInteger(std::string_view value, std::string_view key) {
  int32_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size())
    pdfbase::RaiseNamedError("'" + std::string(value) + "' is not a valid integer value for " + std::string(key),
                             "ParseFontOptions");
  return n;
}

// Empty text passes too, since all_of is true for an empty range; ToInteger then raises for it.
bool IsNumericText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

void LogFallback(std::string_view requested, std::string_view why) {
  platform::log::Line("Font " + std::string(requested) + " " + std::string(why) + "; Helvetica is used instead.");
}
}  // namespace

void ParseFontOptions(std::string_view text, TFontOptions& options) {
  // Both flags are reset so that options left out of the text mean false; the metric fields keep
  // what the caller put there.
  options.Embedding = false;
  options.Subsetting = false;
  std::string t = txt::Trim(text);
  // With commas and semicolons turned into spaces, one separator remains to split on. A value
  // therefore cannot contain any of the three, and "ascender=800" must be written without spaces
  // around the equals sign.
  std::replace(t.begin(), t.end(), ',', ' ');
  std::replace(t.begin(), t.end(), ';', ' ');
  size_t pos = 0;
  while (pos < t.size()) {
    size_t end = t.find(' ', pos);
    if (end == std::string::npos) end = t.size();
    std::string word = txt::Trim(std::string_view(t).substr(pos, end - pos));
    pos = end + 1;
    size_t eq = word.find('=');
    // Doubled separators give empty words, which are skipped like words without an equals sign.
    if (word.empty() || eq == std::string::npos) continue;
    const std::string key = txt::LowerCase(txt::Trim(word.substr(0, eq)));
    const std::string value = txt::Trim(word.substr(eq + 1));
    if (key == "embedding" || key == "subsetting") {
      bool& field = key == "embedding" ? options.Embedding : options.Subsetting;
      // Keys are matched in any case but these values are not: "TRUE" matches neither line and
      // leaves the field as it was.
      if (value == "true") field = true;
      if (value == "false") field = false;
    } else if (key == "ascender" || key == "descender" || key == "capheight" || key == "xheight") {
      // Text such as "auto" is passed over silently, while "800.5" gets through here and raises in
      // ToInteger.
      if (!IsNumericText(value)) continue;
      int32_t n = ToInteger(value, key);
      (key == "ascender" ? options.Ascender
       : key == "descender" ? options.Descender
       : key == "capheight" ? options.CapHeight
                            : options.XHeight) = n;
    } else if (key == "fontstyle") {
      options.FontStyle = value;
    } else if (key == "fontweight") {
      // No numeric check comes first, so "bold" raises here instead of being skipped.
      options.FontWeight = ToInteger(value, key);
    }
  }
}

TPDFFont::TPDFFont(TPDFWriter& writer, std::string_view fontName, int mode, std::string_view options)
    : Writer(&writer), Mode(uint16_t(mode)) {
  ParseFontOptions(options, Options);
  ResourceName = writer.MakeResourceName(0, "R");
  RegisterFontLayer();
  pdfbase::EnsureFontMap();
  // The lookup below depends on this map, so loading has to come first.
  LoadFontMap(pdfbase::GetLibraryFolder() + pdfbase::kFontMapFileName);

  std::string file = LookupFontFile(fontName);
  if (file.empty()) file = txt::Trim(fontName);
  std::string lower = txt::LowerCase(file);
  // A path is opened only when it names a regular file (a collection member
  // carries ",number" after its path).
  std::string plainPath = file;
  // For "a.ttc,2" the match is at 1, so the first 5 characters, "a.ttc", become the path to test
  // and open; file keeps the member number for the handler.
  if (size_t p = lower.rfind(".ttc,"); p != std::string::npos) plainPath = file.substr(0, p + 4);
  if (size_t p = lower.rfind(".otc,"); p != std::string::npos) plainPath = file.substr(0, p + 4);
  const bool isFile = platform::fs::FileExists(plainPath);
  const std::string ext = txt::LowerCase(platform::fs::ExtractFileExt(plainPath));
  // The handler gets a copy in which subsetting requires embedding. Options itself keeps the
  // caller's wishes, and those are what AddFont compares.
  TFontOptions own = Options;
  if (!own.Embedding) own.Subsetting = false;

  if (isFile && (ext == ".ttf" || ext == ".ttc" || ext == ".otf" || ext == ".otc")) {
    // The extension does not settle the outline format: the tag at the start of the font does, so
    // a .ttf file beginning with "OTTO" goes to the OpenType handler. If the file cannot be
    // loaded, the TrueType handler is tried and IsUsable decides later.
    bool cff = false;
    std::vector<uint8_t> data;
    if (LoadFontFile(plainPath, data)) {
      size_t directory = 0;
      // In a collection the tag belongs to the member, not the file. The count is at byte 8 and
      // the 4-byte member offsets start at 12, so member 2 has its offset at byte 20. The minimum
      // of 16 bytes covers the header and one offset.
      if (data.size() >= 16 && std::string_view(reinterpret_cast<const char*>(data.data()), 4) == "ttcf") {
        int index = 0;
        if (plainPath.size() < file.size()) index = ToInteger(file.substr(plainPath.size() + 1), "a collection number");
        TFontReader r(data, 8);
        uint32_t numFonts = r.ReadLongBE();
        // A number outside the collection leaves directory at 0, where the tag is "ttcf", so the
        // TrueType handler is chosen.
        if (index >= 0 && uint32_t(index) < numFonts) {
          r.Seek(12 + 4 * size_t(index));
          directory = r.ReadLongBE();
        }
      }
      TFontReader r(data, directory);
      cff = r.ReadFixedString(4) == "OTTO";
    }
    if (cff) {
      Handler = CreateOpenTypeFont(own, Mode, file);
      Kind = fkOpenType;
    } else {
      Handler = CreateTrueTypeFont(own, Mode, file);
      Kind = fkTrueType;
    }
  } else if (isFile && (ext == ".afm" || ext == ".pfm")) {
    Handler = CreateType1Font(own, Mode, file, {});
    Kind = fkType1;
  } else if (isFile && ext == ".pfb") {
    // Metrics beside the font take precedence over the cached ones, and the tool runs only when
    // neither exists.
    std::string afm = platform::fs::ChangeFileExt(plainPath, ".afm");
    if (!platform::fs::FileExists(afm)) {
      // Metrics made from the outlines go to a cache of the library folder,
      // never beside the font.
      afm = MadeMetricsPath(plainPath);
      if (!platform::fs::FileExists(afm)) {
        try {
          pdfbase::EnsureFontTools();
          std::string temp = pdfbase::NewTempFileName() + ".afm";
          std::string bytes = RunFontTool({TypeonexPath(), "-afm", plainPath, temp}, temp, "TPDFFont.Create");
          std::string error;
          if (!platform::fs::WriteFileAtomic(afm, bytes, {}, &error)) pdfbase::RaiseError(error);
        } catch (const std::exception& e) {
          // A failure here must not end font creation: the cleared path leaves Handler unset, and
          // the standard font branch below takes over.
          platform::log::Line(std::string("No metrics for ") + plainPath + ": " + e.what());
          afm.clear();
        }
      }
    }
    if (!afm.empty()) {
      Handler = CreateType1Font(own, Mode, afm, plainPath);
      Kind = fkType1;
    }
  }
  if (!Handler) {
    int standard = StandardFontIndex(file);
    if (standard < 0) {
      // A name that is neither a file nor a standard font becomes Helvetica without a log line.
      if (isFile) LogFallback(fontName, "has no usable metrics");
      standard = 4;  // Helvetica
    }
    Handler = CreateType1Font(own, Mode, pdfbase::kStandardFontNames[standard], {});
    // Only handlers made from a font file reach this test; one that could not read its file is
    // replaced before anything is measured with it.
    Kind = fkType1;
  } else if (!Handler->IsUsable()) {
    LogFallback(fontName, "cannot be read");
    Handler = CreateType1Font(own, Mode, "Helvetica", {});
    Kind = fkType1;
  }
  // The handler may settle on another name or mode than requested, so both are read back, after
  // any replacement.
  FontName = Handler->GetFontName();
  Mode = Handler->GetMode();
}

TPDFFont::~TPDFFont() = default;

int32_t TPDFFont::MapChar(char32_t code) { return Handler ? Handler->MapChar(code) : int32_t(code); }

int32_t TPDFFont::GetCharWidth(char32_t code) const { return Handler ? Handler->GetCharWidth(code) : 1000; }

void TPDFFont::GetCharBBox(char32_t code, TFontBox& box) const {
  box = {};
  if (Handler) Handler->GetCharBBox(code, box);
}

bool TPDFFont::IsComposite() const { return Handler ? Handler->IsComposite() : !IsSimpleMode(Mode); }

void TPDFFont::AddPage(int pageNumber) {
  // Pages stays free of duplicates and in order of first use.
  if (std::find(Pages.begin(), Pages.end(), pageNumber) == Pages.end()) Pages.push_back(pageNumber);
}

void TPDFFont::ShiftPages(int pageNumber) {
  // The page now at the insertion point moves as well: with pages 2 and 5, inserting at 2 gives 3
  // and 6.
  for (int& p : Pages)
    if (p >= pageNumber) ++p;
}

void TPDFFont::WriteFont(TPDFWriter& writer) {
  if (!Handler) return;
  // A nonzero number means the objects are already stored, so a repeated call only goes through
  // the pages again.
  if (FontObjNum == 0) Handler->WriteFont(writer);
  FontDict = Handler->FontDict;
  FontFile = Handler->FontFileStream;
  FontDescriptor = Handler->Descriptor;
  FontObjNum = Handler->FontObjNum;
  if (FontObjNum == 0) return;
  // Other fonts' threads may be adding to the same page, so finding, creating and filling its
  // dictionaries must happen under one lock.
  std::lock_guard lock(writer.Lock);
  for (int page : Pages) {
    if (writer.Aborted) break;
    TPDFDictionary* resources = writer.GetPageResources(page);
    if (!resources) {
      TPDFDictionary* dict = writer.GetPage(page);
      if (!dict) continue;
      auto fresh = MakePDFObject<TPDFDictionary>();
      // The raw pointer is taken before ownership moves to the page dictionary, because fresh is
      // empty afterwards.
      resources = fresh.get();
      dict->SetValue("Resources", std::move(fresh));
    }
    TPDFDictionary* fonts = writer.GetPageFonts(page);
    if (!fonts) {
      // The font dictionary becomes an object of its own, with its number reserved first so that
      // the resources can refer to it. Entries go into the object ImportObject returns, since dict
      // has been given away.
      const int32_t n = writer.NextObjNum();
      resources->SetValue("Font", TPDFIndirectObject::CreateIndirect(n));
      auto dict = MakePDFObject<TPDFDictionary>();
      dict->SetObjNum(n);
      fonts = static_cast<TPDFDictionary*>(writer.ImportObject(std::move(dict), false));
    }
    fonts->SetValue(ResourceName, TPDFIndirectObject::CreateIndirect(FontObjNum));
  }
}

int AddFont(TPDFWriter& writer, std::string_view fontName, int mode, std::string_view options) {
  // The font is built before the search because its final name, mode and kind are known only once
  // its file is read. When an equal font is found, the new one is discarded on return.
  auto font = std::make_unique<TPDFFont>(writer, fontName, mode, options);
  const std::string name = StripSubsetTag(font->FontName);
  for (size_t i = 0; i < writer.Fonts.size(); ++i) {
    auto* other = dynamic_cast<TPDFFont*>(writer.Fonts[i].get());
    if (other && StripSubsetTag(other->FontName) == name && other->Mode == font->Mode &&
        other->Kind == font->Kind && other->Options.Embedding == font->Options.Embedding &&
        other->Options.Subsetting == font->Options.Subsetting)
      return int(i);
  }
  writer.Fonts.push_back(std::move(font));
  return int(writer.Fonts.size()) - 1;
}

TPDFFont* GetFont(TPDFWriter& writer, int index) {
  if (index < 0 || size_t(index) >= writer.Fonts.size()) return nullptr;
  // The cast gives nil for an entry of Fonts that is not a TPDFFont, so callers must check even an
  // index in range.
  return dynamic_cast<TPDFFont*>(writer.Fonts[size_t(index)].get());
}

}  // namespace pdfcore
