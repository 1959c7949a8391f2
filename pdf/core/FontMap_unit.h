#pragma once
// The installed-font index "glyphatlas.res" of the library folder: one
// "name=path" line per font (CR LF, UTF-8, sorted ignoring case), built from
// the fonts fontconfig lists. Each font file gives the PostScript name of its
// own "name" table and one name made of its family and style ("DejaVuSans,Bold");
// a font of a collection keeps its number after the path ("x.ttc,1").
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdfcore {

struct FntLst {
  std::string Name;
  std::string Path;  // a collection member as "path,number"
};

// Scans the installed fonts and replaces FileName atomically. Raises
// EPDFError when the file cannot be written.
void BuildFontMap(const std::string& fileName);
// The index's lines; a missing or unreadable file gives no entries.
std::vector<FntLst> ReadFontMap(const std::string& fileName);
// Makes the file's entries the loaded index (an immutable snapshot; a
// missing file leaves the loaded index as it is).
void LoadFontMap(const std::string& fileName);
std::shared_ptr<const std::vector<FntLst>> LoadedFontMap();

// The PostScript name (name ID 6, platform 3, language 1033) of the font
// whose table directory starts at DirectoryOffset; empty when it has none.
std::string ReadPostScriptName(std::string_view fileData, size_t directoryOffset);
// The index name of a family and style: blanks dropped, a regular style
// dropped, "Oblique" read as "Italic", a bold or italic style after a comma
// ("Arial" + "Bold" -> "Arial,Bold", + "Bold Italic" -> "Arialbolditalic"); empty when the name holds
// other characters than letters, digits, blanks and , - @ _.
std::string FamilyStyleName(std::string_view family, std::string_view style);

// The file of a requested name through the loaded index (both lookup keys);
// empty when the index does not know it.
std::string LookupFontFile(std::string_view fontName);

// Puts typeonex and metricx into the library's tools folder (from beside
// the running program or from the build's tools folder); raises EPDFError
// when no built copy can be found.
void InstallFontTools();
// Installs the builder with the environment unit so that EnsureFontMap can
// build the index, and InstallFontTools for EnsureFontTools (once).
void RegisterFontLayer();

}  // namespace pdfcore
