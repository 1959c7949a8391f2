#pragma once
// The Excel pdfmark maker: walks a workbook open in Excel through automation
// and writes the pdfmark file that carries its hyperlinks, sheet outline,
// named destinations and document information into the PDF made from the
// printed PostScript. Excel does not say where a cell prints, so the maker
// works it out from page breaks, column widths, row heights and page setup.
#include <memory>
#include <string>

#include "converter/office/PdfMarkFile.h"
#include "platform/automation.h"

namespace office {

// ---- link classification and colours (shared with the other Office makers) -----
// A hyperlink's Address names a web site: a listed scheme before a ":" at
// character 3 or later, else a "www." or "ftp." start. An Address that cannot
// be read counts as one.
bool IsWebAddress(const std::shared_ptr<platform::automation::Dispatch>& hyperlink);
bool IsWebAddress(const std::string& address);
// The trimmed Address ends in ".pdf", any case.
bool IsPdfFileAddress(const std::shared_ptr<platform::automation::Dispatch>& hyperlink);
bool IsPdfFileAddress(const std::string& address);
// The colour value of a link colour index: bit 0 full red, bit 1 full green,
// bit 2 full blue.
int LinkColorValue(int colorBits);
// "[r g b]" of a colour value (red in the low byte), each component "0" or
// its share of 255 with two decimals.
std::string ColorText(int colour);

}  // namespace office
