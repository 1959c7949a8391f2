#pragma once
// The image tools' command lines: a verb, then option names each followed by
// its value ("c -Qual 80 -i in.tif -o out.jp2"). A name without a value is
// ignored, and a later repeat of a name wins.
#include <map>
#include <string>

namespace pdfraster::tools {

inline std::map<std::string, std::string> ReadToolOptions(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 2; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  return options;
}

}  // namespace pdfraster::tools
