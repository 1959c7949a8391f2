// The PFM-to-AFM tool of the toolkit's font layer.
//
//   metricx [-h] PFM AFM
//
// Reads the Printer Font Metrics of a Type 1 font (header, extended text
// metrics, width table, face and PostScript names) and writes its metrics
// as an AFM file. Every offset and count of the PFM is checked against the
// file; a PFM that does not hold together exits non-zero and leaves no
// output.
#include <cstdio>
#include <string>
#include <vector>

#include "pdf/core/FontReaders_unit.h"
#include "platform/fs.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "metricx: %s\n", message.c_str());
  std::exit(1);
}

struct TPfm {
  const std::vector<uint8_t>& Data;
  uint32_t Byte(size_t at) const {
    if (at >= Data.size()) Fail("the PFM ends early");
    return Data[at];
  }
  uint32_t Word(size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  int32_t Short(size_t at) const { return int16_t(Word(at)); }
  uint32_t Long(size_t at) const { return Word(at) | Word(at + 2) << 16; }
  // A NUL-terminated name of printable characters at a file offset.
  std::string Name(uint32_t at) const {
    std::string s;
    if (at == 0) return s;
    for (size_t i = at; i < Data.size() && Data[i] && s.size() < 127; ++i)
      if (Data[i] > 32 && Data[i] < 127) s.push_back(char(Data[i]));
      else if (Data[i] == ' ') s.push_back(' ');
    return s;
  }
};

std::string NoBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

// Windows-1252 codes that StandardEncoding gives to the same glyph.
bool SameInStandardEncoding(int code) { return code >= 32 && code <= 126 && code != 39 && code != 96; }

std::string Convert(const std::vector<uint8_t>& data) {
  TPfm p{data};
  if (data.size() < 147) Fail("not a PFM file");
  if (p.Word(0) != 0x100 && p.Word(0) != 0x200 && p.Word(0) != 0x300) Fail("not a PFM file (version)");
  const int32_t ascent = p.Short(74);
  const bool italic = p.Byte(80) != 0;
  const uint32_t weight = p.Word(83);
  const uint32_t charSet = p.Byte(85);
  const bool fixedPitch = (p.Byte(90) & 1) == 0;
  const int32_t maxWidth = p.Short(93);
  const uint32_t firstChar = p.Byte(95), lastChar = p.Byte(96);
  const std::string face = p.Name(p.Long(105));
  const uint32_t extMetrics = p.Long(119), extentTable = p.Long(123), driverInfo = p.Long(139);
  std::string fontName = NoBlanks(p.Name(driverInfo));
  if (fontName.empty()) fontName = NoBlanks(face);
  if (fontName.empty()) Fail("the PFM names no font");
  int32_t capHeight = 0, xHeight = 0, ascender = ascent, descender = 0, masterUnits = 1000;
  double italicAngle = 0;
  if (extMetrics) {
    masterUnits = int32_t(p.Word(extMetrics + 12));
    capHeight = p.Short(extMetrics + 14);
    xHeight = p.Short(extMetrics + 16);
    ascender = p.Short(extMetrics + 18);
    descender = -p.Short(extMetrics + 20);
    italicAngle = p.Short(extMetrics + 22) / 10.0;
  }
  if (masterUnits <= 0) masterUnits = 1000;
  auto scale = [&](int32_t v) { return int32_t(int64_t(v) * 1000 / masterUnits); };
  if (lastChar < firstChar || extentTable == 0) Fail("the PFM has no width table");
  const bool symbol = charSet == 2;
  std::string metrics;
  int count = 0;
  for (uint32_t code = firstChar; code <= lastChar; ++code) {
    const int32_t width = scale(int32_t(p.Word(extentTable + 2 * (code - firstChar))));
    // Makers leave a width of 0 for codes the font does not cover (older
    // code pages lack Zcaron and zcaron).
    if (width == 0) continue;
    std::string name;
    if (!symbol) {
      name = pdfcore::WinAnsiGlyphName(uint8_t(code));
      // A no-break space and a soft hyphen share their glyphs with the
      // space and the hyphen.
      if (name.empty() || code == 0xA0 || code == 0xAD) continue;
    }
    const int afmCode = symbol || SameInStandardEncoding(int(code)) ? int(code) : -1;
    // The PFM holds no glyph boxes: an empty box says so.
    metrics += "C " + std::to_string(afmCode) + " ; WX " + std::to_string(width) + " ;";
    if (!name.empty()) metrics += " N " + name + " ;";
    metrics += " B 0 0 0 0 ;\n";
    ++count;
  }
  std::string out = "StartFontMetrics 4.1\n";
  out += "FontName " + fontName + "\n";
  if (!face.empty()) out += "FamilyName " + face + "\n";
  out += std::string("Weight ") + (weight >= 700 ? "Bold" : "Regular") + "\n";
  char angle[32];
  const double slant = italic && italicAngle == 0 ? -12.0 : -italicAngle;
  std::snprintf(angle, sizeof angle, "%g", slant == 0 ? 0.0 : slant);
  out += std::string("ItalicAngle ") + angle + "\n";
  out += std::string("IsFixedPitch ") + (fixedPitch ? "true" : "false") + "\n";
  out += "FontBBox 0 " + std::to_string(scale(descender)) + " " + std::to_string(scale(maxWidth)) + " " +
         std::to_string(scale(ascender)) + "\n";
  out += std::string("EncodingScheme ") + (symbol ? "FontSpecific" : "AdobeStandardEncoding") + "\n";
  if (capHeight) out += "CapHeight " + std::to_string(scale(capHeight)) + "\n";
  if (xHeight) out += "XHeight " + std::to_string(scale(xHeight)) + "\n";
  out += "Ascender " + std::to_string(scale(ascender)) + "\n";
  out += "Descender " + std::to_string(scale(descender)) + "\n";
  out += "StartCharMetrics " + std::to_string(count) + "\n" + metrics + "EndCharMetrics\nEndFontMetrics\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "-h") args.erase(args.begin());
  if (args.size() != 2) Fail("usage: metricx [-h] PFM AFM");
  std::vector<uint8_t> data;
  if (!pdfcore::LoadFontFile(args[0], data)) Fail("cannot read " + args[0]);
  const std::string afm = Convert(data);
  std::string error;
  if (!platform::fs::WriteFileAtomic(args[1], afm, {}, &error)) Fail("cannot write " + args[1] + ": " + error);
  return 0;
}
