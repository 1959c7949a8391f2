#pragma once
// The named signature appearances that every folder's signing add-in may
// choose from: "configs/sealmark/appearances.cfg" under the program folder,
// XML in UTF-8, one "APP" element per appearance under "APPEARANCES".
//
// Reading and writing errors are not shown to the user: a missing or broken
// file reads as no stored appearance, and a save that cannot read the file
// leaves it as it was rather than replace it with one appearance.
#include <string>
#include <vector>

#include "converter/config/Addins.h"

namespace config {

// The two appearances every list offers before the stored ones; neither is
// ever stored.
inline constexpr const char* kInvisibleAppearance = "Invisible";
inline constexpr const char* kStandardAppearance = "Standard Appearance";

// <Path>configs/sealmark/appearances.cfg
std::string AppearancesFileName();
// <Path>modules/DigSignDef.bmp: the picture of a new appearance.
std::string DefaultSignaturePicture();
// True for "Invisible" and "Standard Appearance" in any letter case.
bool IsBuiltInAppearance(const std::string& name);

// The names of the stored appearances in file order. Creates the folder of
// the file when it is missing.
std::vector<std::string> ReadAppearanceNames();

// Resets the appearance fields of settings (the appearance name becomes
// "Standard Appearance"), then reads the stored appearance of exactly that
// name over them when there is one. Reason, location, contact, certificate,
// certification and time stamp are left alone.
void LoadAppearance(const std::string& name, TSignSettings& settings);

// Stores settings as the appearance of its name: the first stored one of the
// same name ignoring case is removed and the new one appended. The built-in
// names store nothing (true). False when the file could not be read or
// written.
bool SaveAppearance(const TSignSettings& settings);

// Removes the first stored appearance of exactly that name. False when the
// file could not be read or written or holds no such appearance.
bool DeleteAppearance(const std::string& name);

}  // namespace config
