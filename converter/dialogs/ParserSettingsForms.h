#pragma once
// The tables of the parser settings dialogs, one unit each, and their
// registration in the openers by form name.
#include "converter/dialogs/ParserSettingsKit.h"

namespace dialogs {

const SettingsForm& EXCELsettingsForm();
const SettingsForm& POWERsettingsForm();
const SettingsForm& PUBLISHERsettingsForm();
const SettingsForm& VISIOsettingsForm();
const SettingsForm& SNAPSHOTsettingsForm();
const SettingsForm& EXPLORERsettingsForm();
const SettingsForm& MSGsettingsForm();
const SettingsForm& PSPDFsettingsForm();
const SettingsForm& IMAGEsettingsForm();
const SettingsForm& OPENOFFICEsettingsForm();
const SettingsForm& WORDPERFECTsettingsForm();
const SettingsForm& DesignReviewSettingsForm();
const SettingsForm& CORELDRAWsettingsForm();
const SettingsForm& ILLUSTRATORsettingsForm();
const SettingsForm& INDESIGNsettingsForm();
const SettingsForm& RTFTXTsettingsForm();
const SettingsForm& AUTOCADsettingsForm();
const SettingsForm& XPSsettingsForm();

// Every settings form, the Word dialog's included.
std::vector<const SettingsForm*> ParserSettingsForms();

// The parser list, the entry editors and every settings dialog.
void RegisterParserDialogs();

}  // namespace dialogs
