#pragma once
// What the signature appearance previews ask of the outside signing product
// and of the toolkit: a PDF signed with an appearance, a picture as a BMP.
#include <cstdint>
#include <string>

#include "converter/config/Addins.h"

namespace dialogs {

// The signing product's automation class, used when its command-line tool
// is missing.
inline constexpr const char* kSealmarkClass = "Varnel.Sealmark";

// Signs pdfFile in place with the appearance of settings: the command-line
// tool of the product's folder with the words conversions give it (on page
// 1, never certified or time-stamped), else the product's automation
// object. The tool's exit code (0 success; the time-out code after 60
// seconds), or the object's result; -1 when neither can be used.
int32_t SignWithAppearance(const std::string& pdfFile, const config::TSignSettings& settings);

// The picture (empty: the default signature picture) as a 24-bit BMP of a
// new name in the work folder, made by the toolkit. False (no file left)
// when the toolkit could not make it.
bool ConvertPictureToBmp(const std::string& picture, std::string& bmpFile);

}  // namespace dialogs
