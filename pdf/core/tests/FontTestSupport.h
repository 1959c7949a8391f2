#pragma once
// Font tests run against a private library folder and a private fontconfig
// configuration over a temporary fonts folder that holds the Debian fonts
// the tests need. Pages are written the way the page creator writes them:
// every character through MapChar, one- or two-byte codes by font kind.
#include <string>
#include <vector>

#include "pdf/core/PDFFont_unit.h"
#include "tests/support/TestSupport.h"

namespace pdfcore::fonttest {

inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* kUrwOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
inline constexpr const char* kUrwT1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
inline constexpr const char* kUrwAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
inline constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr const char* kPython = "/usr/bin/python3";

// The private folders (made once per test program).
struct FontEnvironment {
  std::string Root;        // everything below lives here
  std::string FontsFolder; // what the private fontconfig lists
  std::string LibraryFolder;
};
const FontEnvironment& Environment();

// One line of text in one font.
struct TextRun {
  int Font;
  std::u32string Text;
};
// Appends a page drawing the runs (one line each) and records the page with
// each font. Returns the page number.
int AddTextPage(TPDFWriter& writer, const std::vector<TextRun>& runs);
// Saves the writer to Path.
void SaveTo(TPDFWriter& writer, const std::string& path);

// Runs a Python snippet with the arguments after it.
tessatest::RunResult RunPython(const std::string& code, const std::vector<std::string>& args = {});

// The rows of pdffonts: name, type, encoding, emb, sub, uni.
struct FontRow {
  std::string Name, Type, Emb, Sub, Uni;
};
std::vector<FontRow> PdfFonts(const std::string& pdf);
std::string PdfText(const std::string& pdf);

}  // namespace pdfcore::fonttest
