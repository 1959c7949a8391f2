#pragma once
// The thread limit of one built-in kind while every folder has its own
// parser table.
#include "converter/dialogs/DialogKit.h"

class QLineEdit;
class QSpinBox;

namespace dialogs {

class TParserConfigFrm : public TPaintedForm {
public:
  explicit TParserConfigFrm(QWidget* parent = nullptr);
  config::ParserId ParserID;
  QLineEdit* Edit1;
  QSpinBox* SpinEdit1;

  void Defaults();

protected:
  void showEvent(QShowEvent* event) override;
  bool Validate() override;
};

bool ShowParserConfig(OpenArgs& args);

}  // namespace dialogs
