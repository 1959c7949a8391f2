#pragma once
// The entry editors of a built-in parser kind: one entry of the folder
// being edited, or of the global table with the kind's thread limit.
#include "converter/config/JobOptions.h"
#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace dialogs {

// The fields both editors share, placed from the top of the form.
struct EntryFields {
  QLineEdit* Edit1;        // "Parser ID:"
  QSpinBox* SpinEdit1;     // "Simultaneous Threads:" (the global editor only)
  QSpinBox* SpinEdit2;     // "Thread timeout:"
  QCheckBox* CheckBox1;    // "Use static printer pool"
  QPlainTextEdit* Memo1;   // "Description:"
  QPushButton* BitBtn3;    // "Advanced Settings..."
};
// Builds them on the form; withThreads adds the thread limit.
EntryFields BuildEntryFields(TDialogForm& form, bool withThreads);
// The box and button rules of a kind, the box set from the entry.
void ApplyEntryRules(const EntryFields& f, const config::ParserId& parserID, const config::TParserInfo* entry);
// The first entry with the identifier (exact comparison), or null.
config::TParserInfo* FindParser(config::aparsers& list, const config::ParserId& parserID);

class TEditParserFrm : public TDialogForm {
public:
  explicit TEditParserFrm(QWidget* parent = nullptr);
  // The entry copy the kind's settings dialog edits.
  config::TParserInfo Entry;
  // The folder editor's working copy OK writes the entry into.
  config::JobOptions* FolderJob = nullptr;
  EntryFields Fields;

  void Load(const config::TParserInfo& entry);
  void OpenAdvanced();
  void Store();
};

bool ShowEditParser(OpenArgs& args);

}  // namespace dialogs
