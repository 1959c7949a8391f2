#pragma once
// The PDF/A output of a folder: the output intent, the viewer's open
// options and the document information. The format and the PDF settings
// stay as they are.
#include <string>

#include "converter/dialogs/DialogKit.h"
#include "converter/dialogs/pdfAdv.h"

class QComboBox;
class QPlainTextEdit;

namespace dialogs {

struct TOutputIntent {
  const char* Item;
  const char* Setting;
  const char* Description;
};
extern const TOutputIntent kOutputIntents[5];
// The row a stored OutputIntent opens on (its lower case), else 0 (sRGB).
int OutputIntentRow(const std::string& stored);

class TPDFAsettingsDLG : public TDialogForm {
public:
  explicit TPDFAsettingsDLG(config::JobOptions& job, QWidget* parent = nullptr);

  void FormActivate();
  void ComboBox1Change();  // the description
  void BitBtn1Click();     // OK
  void BitBtn3Click();     // Defaults

  QComboBox* ComboBox1;
  QPlainTextEdit* Memo1;
  TOpenOptionsPages Open;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
};

}  // namespace dialogs
