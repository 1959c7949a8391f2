#pragma once
// The product's version, declared once: the automation object's `version`,
// the text tessaline carries in its own file (read back at start as
// ProductVersion: the log, the About box, the PDF producer) and the parser
// note of the configuration window all come from these two numbers.
#include <string>
#include <string_view>

#define TESSA_VERSION_MAJOR 6
#define TESSA_VERSION_MINOR 1

#define TESSA_VERSION_TEXT_OF(n) #n
#define TESSA_VERSION_TEXT(n) TESSA_VERSION_TEXT_OF(n)
// "6.1": a literal, so that the program file can carry it as it stands.
#define TESSA_PRODUCT_VERSION TESSA_VERSION_TEXT(TESSA_VERSION_MAJOR) "." TESSA_VERSION_TEXT(TESSA_VERSION_MINOR)

namespace config {

inline constexpr int kVersionMajor = TESSA_VERSION_MAJOR;
inline constexpr int kVersionMinor = TESSA_VERSION_MINOR;
inline constexpr std::string_view kProductVersion = TESSA_PRODUCT_VERSION;
// The release line the configuration window's notes speak of: "6.x".
inline std::string ReleaseLineText() { return std::to_string(kVersionMajor) + ".x"; }

}  // namespace config
