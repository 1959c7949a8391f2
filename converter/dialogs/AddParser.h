#pragma once
// Adds a custom parser to a parser table, or edits every entry of its
// identifier there.
#include "converter/config/JobOptions.h"
#include "converter/dialogs/DialogKit.h"

class QAbstractItemView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace dialogs {

class TNewParser : public TDialogForm {
public:
  explicit TNewParser(QWidget* parent = nullptr);
  // The table OK writes into (the folder editor's or the global copy).
  config::aparsers* Table = nullptr;
  // The open list that shows an added entry (none: no row is added).
  QAbstractItemView* List = nullptr;

  void Load(const config::TParserInfo& entry, bool editMode);
  bool EditMode() const;
  void ShellPrintClick();

  QLineEdit* Edit1;
  QCheckBox* CheckBox1;
  QLineEdit* Edit2;
  QLabel* Label3;
  QSpinBox* SpinEdit1;
  QSpinBox* SpinEdit2;
  QPlainTextEdit* Memo1;

protected:
  bool Validate() override;
};

bool ShowNewParser(OpenArgs& args);

}  // namespace dialogs
