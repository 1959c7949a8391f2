#pragma once
// The global parser list ("Document Parsers..."): the default folder's
// parser table, each change saved at once.
#include "converter/config/JobOptions.h"
#include "converter/dialogs/DialogKit.h"

class QListWidget;
class QPushButton;

namespace dialogs {

class TdocParsersDLG : public TPaintedForm {
public:
  explicit TdocParsersDLG(MainWindowPort* port = nullptr, QWidget* parent = nullptr);
  config::JobOptions Global;  // the published default folder, as last saved

  void FormShow();
  void ListView1Click();
  void EditSelected();
  void AddCustom();
  void DeleteSelected();
  void RestoreDefaults();

  QListWidget* ListView1;
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;
  QPushButton* SpeedButton3;
  QPushButton* SpeedButton4;

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  // Saves Global; on failure the published table comes back.
  void Save();
  MainWindowPort* port_;
};

bool ShowDocParsers(OpenArgs& args);

}  // namespace dialogs
