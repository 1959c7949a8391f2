#pragma once
// The add-ins dialog of a PDF folder: which of the compression and signing
// products are installed, whether the folder uses each, and their settings.
#include "converter/config/JobOptions.h"
#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace dialogs {

class TVarnelPDFDLG : public TDialogForm {
public:
  // job: the folder editor's working copy.
  explicit TVarnelPDFDLG(config::JobOptions& job, QWidget* parent = nullptr);
  ~TVarnelPDFDLG() override;

  config::TCompressSettings CompressSettings;
  config::TSignSettings SignSettings;
  bool CompressAvailable = false;
  bool SignAvailable = false;

  // OK: the ticks and the working settings into the folder's add-ins.
  void StoreAddins();

  QPlainTextEdit* Memo1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QPushButton* BitBtn3;
  QPushButton* BitBtn4;

private:
  config::JobOptions& job_;
};

// Shows the dialog on the job; true on OK.
bool ShowAddins(config::JobOptions& job, QWidget* owner);

}  // namespace dialogs
