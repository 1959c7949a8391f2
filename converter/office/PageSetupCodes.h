#pragma once
// The page-setup codes of a web page's header and footer ("&w" title, "&u"
// address, "&d"/"&D" short and long date, "&t"/"&T" time, "&p" page, "&P"
// pages, "&b" alignment break, "&&" an ampersand) turned into the print
// call's header or footer template. Every other character is text, escaped.
#include <ctime>
#include <string>

namespace office {

// An empty text gives an empty template (no header shown). now: the moment
// the dates and times show.
std::string PageSetupTemplate(const std::string& codes, std::time_t now);

}  // namespace office
