#pragma once
// Web archives (".mht", ".mhtml"): a MIME multipart/related message whose
// parts are a page and its resources, each named by its Content-Location.
// The browser loads such a page from the parts alone: every address it asks
// for is answered from the archive, nothing reaches the network.
#include "platform/browser.h"

#include <map>
#include <optional>
#include <string>

namespace office {

struct WebArchive {
  std::string mainLocation;  // the page's own address (may be empty)
  platform::browser::Resource page;
  // Resources by their Content-Location (without a fragment).
  std::map<std::string, platform::browser::Resource> parts;
};

// Reads an archive's text; nullopt with the reason when it is none (no
// multipart body, no boundary, no HTML part).
std::optional<WebArchive> ParseWebArchive(const std::string& text, std::string* error);

}  // namespace office
