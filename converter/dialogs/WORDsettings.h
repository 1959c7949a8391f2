#pragma once
// The Word parser's settings dialog with the program's heading-style rows,
// and the code-page names of its ".TXT encoding:" list.
#include <string>
#include <vector>

#include "converter/dialogs/ParserSettingsKit.h"

namespace dialogs {

// The 128 names of the ".TXT encoding:" list, "Auto Detect" first.
const std::vector<std::string>& CodePageNames();
// Exact name to the code-page number; any other name gives 50001.
int CodePageByName(const std::string& name);
// Number to name; any other number gives "Auto Detect".
std::string CodePageName(int number);

// The built-in mark of a style of the program's list (case ignored).
bool IsBuiltInHeading(const std::string& name);

const SettingsForm& WORDsettingsForm();

}  // namespace dialogs
