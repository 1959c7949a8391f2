/*
 * Turns an OpenType font with CFF outlines into PDF objects. The constructor reads the CFF table,
 * MapChar records the glyphs a text uses, and WriteFont makes widths, ToUnicode map and font
 * program from those records, so it has to run after the text was mapped. A composite font
 * addresses glyphs by CID, while a simple font is left to the base class. CIDOf turns glyph
 * indices into CIDs for text codes, widths, CIDSet and tool list alike, which keeps them in step.
 */
#include "pdf/core/OTFont_unit.h"

#include <algorithm>

#include "pdf/base/Environment_unit.h"
#include "pdf/core/CFFFont_unit.h"
#include "pdf/core/CharacterEncoding_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "platform/text.h"

namespace pdfcore {

TOpenTypeFont::TOpenTypeFont(const TFontOptions& options, uint16_t mode, const std::string& fileName,
                             std::vector<uint8_t> data)
    : TSfntFont(options, mode, fileName, std::move(data)) {
  auto cff = TableData("CFF ");
  // Neither a missing table nor a failed parse fails the construction; WriteFont then writes the
  // dictionaries without a font program.
  if (cff.empty()) return;
  try {
    TCFFInfo info = ReadCFFInfo(cff);
    HasCFF = true;
    IsCIDKeyed = info.IsCIDKeyed;
    if (IsCIDKeyed) GlyphCIDs = std::move(info.Charset);
  } catch (const std::exception&) {
    HasCFF = false;  // a program that does not hold together is not used
  }
}

// Without CID keys the glyph index itself serves as the CID. Otherwise the charset gives it, and a
// glyph beyond the charset becomes CID 0.
int32_t TOpenTypeFont::CIDOf(uint32_t glyph) const {
  if (!IsCIDKeyed) return int32_t(glyph);
  return glyph < GlyphCIDs.size() ? GlyphCIDs[glyph] : 0;
}

int32_t TOpenTypeFont::MapChar(char32_t code) {
  if (!IsComposite()) return TSfntFont::MapChar(code);
  const uint16_t g = GlyphOf(code);
  // A glyph is kept once, with the first character that led to it: when two characters share a
  // glyph, ToUnicode maps it to the one used first.
  if (std::none_of(UsedGlyphs.begin(), UsedGlyphs.end(), [&](const auto& p) { return p.first == g; }))
    UsedGlyphs.emplace_back(g, code);
  return CIDOf(g);
}

std::string TOpenTypeFont::ToolGlyphList() const {
  // Glyph 0, the missing-glyph shape, goes in even when no text used it. With glyph 5 as CID 34
  // the list reads "/0,/34" in a CID-keyed font; without CID keys it is "0,5".
  std::vector<uint32_t> glyphs{0};
  for (const auto& p : UsedGlyphs) glyphs.push_back(uint32_t(p.first));
  for (int32_t code : UsedCodes) glyphs.push_back(GlyphOf(CodeToChar(code)));
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  std::string list;
  for (uint32_t g : glyphs) list += (list.empty() ? "" : ",") + std::string(IsCIDKeyed ? "/" : "") + std::to_string(CIDOf(g));
  return list;
}

std::string TOpenTypeFont::FontProgram() const {
  pdfbase::EnsureFontTools();
  const std::string temp = pdfbase::NewTempFileName() + ".cff";
  std::vector<std::string> argv{TypeonexPath()};
  if (Options.Subsetting) {
    argv.push_back("-g");
    argv.push_back(ToolGlyphList());
  }
  if (CollectionIndex >= 0) {
    argv.push_back("-n");
    argv.push_back(std::to_string(CollectionIndex));
  }
  argv.push_back("-cff");
  argv.push_back("+E");
  argv.push_back(FontFile);
  argv.push_back(temp);
  return RunFontTool(argv, temp, "TOpenTypeFont.WriteFont");
}

void TOpenTypeFont::WriteFont(TPDFWriter& writer) {
  // Fetched once, so that the font dictionaries and the descriptor carry the same name.
  const std::string fontName = GetFontName();
  if (IsComposite()) {
    std::vector<std::pair<int32_t, char32_t>> sorted;
    for (const auto& [g, c] : UsedGlyphs) sorted.emplace_back(CIDOf(uint32_t(g)), c);
    std::sort(sorted.begin(), sorted.end());
    std::string ordering = "Identity";
    if (!Options.Embedding && IsCIDKeyed) {
      // A font the reader must find itself: name the character collection
      // whose CID-to-Unicode map agrees with a used character.
      pdfbase::EnsureCMaps();
      for (const char* candidate : {"CNS1", "GB1", "Japan1", "Korea1"}) {
        charsMapTbl map = LoadCIDToUnicode(pdfbase::GetCMapsFolder() + "Adobe-" + candidate + ".cidToUnicode");
        bool match = false;
        for (const auto& [cid, c] : sorted) {
          // The pairs ascend by CID, so once one lies past the map the later ones do too.
          if (size_t(cid) >= map.size()) break;
          if (map[size_t(cid)] == c) {
            match = true;
            break;
          }
        }
        if (match) {
          ordering = candidate;
          break;
        }
      }
    }
    auto cid = NewFontDictionary("CIDFontType0", fontName, {});
    cid->SetValue("CIDSystemInfo", NewCIDSystemInfo(ordering));
    // DW, the width of glyph 0, holds for CIDs not in W. W gets one entry per used glyph, such as
    // 34 [600].
    cid->SetInteger("DW", GetGlyphWidth(0));
    auto w = MakePDFObject<TPDFArray>();
    for (const auto& [g, c] : UsedGlyphs) {
      (void)c;
      w->Add(MakePDFObject<TPDFNumber>(CIDOf(uint32_t(g))));
      auto one = MakePDFObject<TPDFArray>();
      one->Add(MakePDFObject<TPDFNumber>(GetGlyphWidth(uint32_t(g))));
      w->Add(std::move(one));
    }
    cid->SetValue("W", std::move(w));
    TStoredCompositeFont stored =
        StoreCompositeFont(writer, fontName + "-Identity-H", "Identity-H", sorted, std::move(cid));
    FontDict = stored.Type0;
    FontObjNum = stored.Type0->ObjNum;
    auto* descriptor = WriteDescriptor(writer, fontName);
    Descriptor = descriptor;
    if (Options.Subsetting && Options.Embedding) {
      // CID 0 is listed because ToolGlyphList puts glyph 0 into the subset, and the set has to
      // match the glyphs embedded.
      std::vector<int32_t> cids{0};
      for (const auto& p : sorted) cids.push_back(p.first);
      LinkFontObject(writer, descriptor, "CIDSet", StoreFontStream(writer, BuildCIDSet(cids), false));
    }
    LinkFontObject(writer, stored.CIDFont, "FontDescriptor", Descriptor);
  } else {
    StoreSimpleFont(writer, "Type1", fontName);
  }
  // Descriptor must be set by now in both branches, since the font program is linked to it below.
  if (!Options.Embedding || !HasCFF) return;
  FontFileStream = StoreFontStream(writer, FontProgram(), false, IsComposite() ? "CIDFontType0C" : "Type1C");
  LinkFontObject(writer, static_cast<TPDFDictionary*>(Descriptor), "FontFile3", FontFileStream);
}

std::unique_ptr<TFontHandler> CreateOpenTypeFont(const TFontOptions& options, uint16_t mode,
                                                 const std::string& fileName) {
  return std::make_unique<TOpenTypeFont>(options, mode, fileName);
}

}  // namespace pdfcore
