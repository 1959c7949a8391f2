#pragma once
// What every document command writes about the program into its output:
// the Producer text of the Info dictionary and of the XMP packet.
#include <string>
#include <string_view>

namespace pdftool {

// The product text, " v" and the program's major and minor version; the
// Software tag of every TIFF the program writes.
std::string ToolkitVersionText();
// ToolkitVersionText and the product suffix.
std::string ProducerText();

// The XMP packet with its "<pdf:producer ...</pdf:producer>" element (found
// ignoring case) replaced by one holding Producer (UTF-8, XML-escaped).
// Without that element the text is returned unchanged.
std::string PatchXMPProducer(std::string_view xmp, std::string_view producer);

}  // namespace pdftool
