/*
 * Thin readers over TIniFile in which the caller's def stands in for an absent key.
 */
#include "converter/config/IniReaders.h"

#include "platform/text.h"

namespace config {

bool ReadIniBool(const platform::ini::TIniFile& ini, std::string_view section, std::string_view key, bool def) {
  return ini.ReadBool(section, key, def);
}

void ReadIniWideString(const platform::ini::TIniFile& ini, std::string_view section, std::string_view key,
                       std::string& value, std::string_view def) {
  const auto stored = ini.Read(section, key);
  // Testing presence, not content, keeps an empty value apart from an absent key.
  value = stored ? *stored : std::string(def);
}

}  // namespace config
