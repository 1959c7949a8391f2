#include "converter/config/IniReaders.h"

#include "platform/text.h"

namespace config {

bool ReadIniBool(const platform::ini::TIniFile& ini, std::string_view section, std::string_view key, bool def) {
  const std::string value = platform::text::LowerCase(ini.ReadString(section, key, ""));
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return def;
}

void ReadIniWideString(const platform::ini::TIniFile& ini, std::string_view section, std::string_view key,
                       std::string& value, std::string_view def) {
  const auto stored = ini.Read(section, key);
  value = stored ? *stored : std::string(def);
}

}  // namespace config
