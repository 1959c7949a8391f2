/*
 * Measures one line of text in pixels with an installed font that fontconfig picks and FreeType
 * loads. Measure gets a face by name, bold and italic, scales it to the asked height and adds up
 * the glyph advances. Faces stay open in a map until the measurer goes. Each holds the last size
 * and glyph loaded into it, so calls on one measurer must not overlap.
 */
#include "converter/office/LinkTextMeasure.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

#include "platform/text.h"

namespace office {
namespace {

// A face name is at most this long, as the application's font records hold it.
constexpr size_t kMaxFaceName = 31;
// Excel's largest font size; larger sizes from a file are held there.
constexpr int kMaxSize = 409;
// Text beyond a cell's capacity is not measured.
constexpr size_t kMaxChars = 32767;

class FontTextMeasurer : public LinkTextMeasurer {
public:
  FontTextMeasurer() {
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType cannot start");
  }
  ~FontTextMeasurer() override {
    // Faces belong to the library, so they are closed while it still exists.
    for (auto& [key, face] : faces_) FT_Done_Face(face);
    FT_Done_FreeType(library_);
    if (config_) FcConfigDestroy(config_);
  }

  TextExtent Measure(const std::string& text, const std::string& faceName, int size, bool bold,
                     bool italic) override {
    FT_Face face = Face(faceName.substr(0, kMaxFaceName), bold, italic);
    size = std::clamp(size, 1, kMaxSize);
    // FreeType takes 1/64 pixels here, so a size of 20 is asked for as 1280. The cached face
    // serves every size, so this must run before each measurement.
    FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_CELL, 0, static_cast<FT_Long>(size) * 64, 0, 0};
    if (FT_Request_Size(face, &request) != 0) throw std::runtime_error("font size refused");
    TextExtent extent;
    const std::u16string units = platform::text::Utf8ToUtf16(text);
    size_t chars = 0;
    for (size_t i = 0; i < units.size() && chars < kMaxChars; ++i, ++chars) {
      char32_t cp = units[i];
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size()) {
        // A surrogate pair counts as one character: D83D DE00 gives 10000 + F400 + 200 = 1F600
        // (hex).
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      }
      // Rounds to the nearest pixel, so an advance of 500/64 adds 8. A glyph that fails to load
      // adds just the extra pixel below.
      if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0)
        extent.cx += static_cast<int>((face->glyph->advance.x + 32) >> 6);
      extent.cx += 1;  // the character extra space
    }
    const FT_Size_Metrics& m = face->size->metrics;
    // Ascent and descent round up separately, so no part of the font's height is lost. Empty text
    // gets them too, with a width of 0.
    extent.descent = static_cast<int>((-m.descender + 63) >> 6);
    extent.cy = static_cast<int>((m.ascender + 63) >> 6) + extent.descent;
    return extent;
  }

private:
  FT_Face Face(const std::string& name, bool bold, bool italic) {
    auto key = std::make_tuple(name, bold, italic);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    // A configuration of our own, freed with the measurer.
    if (!config_ && !(config_ = FcInitLoadConfigAndFonts())) throw std::runtime_error("fontconfig cannot start");
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // fontconfig wants both substitutions before a match. It answers the nearest font, so a name
    // that is not installed can still give a face.
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config_, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    int index = 0;
    FT_Face face = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The file name belongs to the match, which may be destroyed only after this call.
      if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
    }
    if (match) FcPatternDestroy(match);
    if (!face) throw std::runtime_error("no font for " + name);
    faces_[key] = face;
    return face;
  }

  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  std::map<std::tuple<std::string, bool, bool>, FT_Face> faces_;
};

}  // namespace

std::shared_ptr<LinkTextMeasurer> MakeFontTextMeasurer() { return std::make_shared<FontTextMeasurer>(); }

}  // namespace office
