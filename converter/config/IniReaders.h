#pragma once
// The two INI readers shared by the settings files, the mail-account file,
// the web-page parser and the job-ticket reader.
#include "platform/ini.h"

#include <string>
#include <string_view>

namespace config {

// "true" or "1" is true, "false" or "0" false (any letter case); anything
// else, an absent key included, gives def.
bool ReadIniBool(const platform::ini::TIniFile& ini, std::string_view section, std::string_view key, bool def);
// value := def; when the key exists, value := its value, also when empty.
void ReadIniWideString(const platform::ini::TIniFile& ini, std::string_view section, std::string_view key,
                       std::string& value, std::string_view def);

}  // namespace config
