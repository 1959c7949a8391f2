#pragma once
// One built-in entry of the global parser table (the default folder's),
// with the kind's thread limit. It edits a working copy of the table; OK
// saves the default folder and the program settings, Cancel drops the copy
// with whatever its settings dialog changed.
#include "converter/config/JobOptions.h"
#include "converter/dialogs/EditParser.h"

namespace dialogs {

// Saves the global table's folder and publishes it as the default folder;
// the folder-list entry of exactly that folder takes its parser table. False,
// after telling the user why, when the file could not be written; nothing is
// published then.
bool SaveGlobalParsers(const config::JobOptions& global);

class TEditParserGlobalFrm : public TPaintedForm {
public:
  explicit TEditParserGlobalFrm(QWidget* parent = nullptr);
  config::ParserId ParserID;
  config::JobOptions Global;  // the working copy
  EntryFields Fields;

  void FormShow();
  void OpenAdvanced();

protected:
  void showEvent(QShowEvent* event) override;
  bool Validate() override;
};

bool ShowEditParserGlobal(OpenArgs& args);

}  // namespace dialogs
