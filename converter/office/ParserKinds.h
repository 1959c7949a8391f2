#pragma once
// What the office parsers bring into the converter program.

namespace office {

// Registers the office suite's automation class and the drawing, Word Pro
// and 1-2-3 applications it serves (when the suite is installed) and the kinds
// "OPENOFFICE", "WORDPERFECT", "WORDPRO", "LOTUS123", "MSPROJECT", the Office
// kinds "WORD", "EXCEL", "POWERPOINT" and "PUBLISHER", "VISIO", "CORELDRAW",
// "INDESIGN", "ILLUSTRATOR", "SOLIDWORKS", "AUTOCAD", "DESIGNREVIEW",
// "SNAPSHOT", and "HTML" (web pages on the shared headless browser); fills
// the kernel's installation hooks of the CAD kinds.
void RegisterParserKinds();

}  // namespace office
