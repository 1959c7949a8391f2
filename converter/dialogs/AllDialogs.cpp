/*
 * Calls the registration function of each dialog group in turn, so that one RegisterAllDialogs
 * call sets up the openers of them all; a new group has to be added to this list to be included.
 */
#include "converter/dialogs/AllDialogs.h"

#include "converter/dialogs/AdvSettings.h"
#include "converter/dialogs/AppearanceEditor.h"
#include "converter/dialogs/InputFldrs.h"
#include "converter/dialogs/LogFilesDLG.h"
#include "converter/dialogs/OutputDialogs.h"
#include "converter/dialogs/ParserSettingsForms.h"
#include "converter/dialogs/Sealmark.h"
#include "converter/dialogs/StampList.h"

namespace dialogs {

void RegisterAllDialogs() {
  RegisterFolderDialogs();
  RegisterOutputDialogs();
  RegisterParserDialogs();
  RegisterStampDialogs();
  RegisterSealmarkDialogs();
  RegisterAdvancedDialogs();
  RegisterAppearanceDialogs();
  RegisterInfoDialogs();
}

}  // namespace dialogs
