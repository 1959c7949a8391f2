#pragma once
// The job-script editor: one instance for the whole process, shown for the
// folder editor's script and proposing a skeleton for a folder without one.
#include <string>

#include "converter/dialogs/DialogKit.h"

class QPlainTextEdit;

namespace dialogs {

class TTxtEditor : public TDialogForm {
public:
  explicit TTxtEditor(QWidget* parent = nullptr);

  std::string ScriptFileName;
  bool ScriptSaved = false;
  int ScriptLanguage = 0;  // 0 VBScript, 1 JavaScript, as the folder's box

  void FormActivate();
  bool Save();
  bool SaveAs();

  QPlainTextEdit* Edit;

protected:
  void showEvent(QShowEvent* event) override;
};

// The process's editor, created on first use.
TTxtEditor& ScriptEditor();

// The skeleton of the three events in a language (0 VBScript, 1 JavaScript),
// lines joined by CR LF.
std::string ScriptSkeleton(int language);

}  // namespace dialogs
