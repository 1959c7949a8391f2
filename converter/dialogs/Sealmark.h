#pragma once
// The signing add-in's settings of one folder: the digital ID that signs,
// reason, location and contact, certification, time stamping and the
// signature appearance, edited on a copy that OK hands back to the add-ins
// dialog. New IDs and appearances are made from here; appearances are
// shared by all folders and stored at once.
#include <string>
#include <utility>
#include <vector>

#include "converter/config/Addins.h"
#include "converter/dialogs/DialogKit.h"
#include "platform/certstore.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace dialogs {

class TSealmarkFRM : public TDialogForm {
public:
  // settings: the add-ins dialog's signing settings, replaced on OK.
  explicit TSealmarkFRM(config::TSignSettings& settings, QWidget* parent = nullptr);

  // The rows of the user's personal store; the first is selected.
  void FillCertificateList();
  // "Invisible", "Standard Appearance", then the stored appearances.
  void FillAppearanceList();
  // The controls from the settings copy (on showing).
  void FormActivate();
  // The chosen appearance into the copy, and the buttons that fit it.
  void AppearanceChanged();
  void NewAppearance();
  void EditAppearance();
  void DeleteAppearance();
  void CreateNewID();
  void Defaults();
  // OK: the selected row's certificate and the controls into the copy,
  // the copy handed back.
  void BitBtn1Click();

  // The certificate a row stands for (null for none).
  const platform::certstore::CertificateInfo* RowCertificate(int row) const;
  // The name values of the certificate read last: its subject's attributes
  // (keys lower-case: "cn", "ou", ...) and "SignerCert.CertInfo.Subject".
  std::string NameValue(const std::string& key) const;

  config::TSignSettings Settings;  // the working copy
  std::vector<std::pair<std::string, std::string>> CertNameValues;

  QTreeWidget* ListView1;
  QPushButton* SpeedButton1;
  QGroupBox* GroupBox8;
  QComboBox* ComboBox7;  // reason
  QLineEdit* Edit5;      // location
  QLineEdit* Edit6;      // contact information
  QComboBox* ComboBox8;  // appearance
  QPushButton* Button3;  // edit
  QPushButton* Button5;  // new
  QPushButton* Button6;  // delete
  QCheckBox* CheckBox11;
  QComboBox* ComboBox9;
  QCheckBox* CheckBox12;
  QLineEdit* Edit7;   // time server
  QLineEdit* Edit9;   // user
  QLineEdit* Edit10;  // password

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ReadNameValues(const platform::certstore::CertificateInfo* certificate);
  void SelectRow(int row);
  int SelectedRow() const;
  // The appearance editor over the copy; true on OK.
  bool OpenEditor();

  config::TSignSettings& target_;
  std::vector<platform::certstore::CertificateInfo> certificates_;
  bool activated_ = false;
};

// The opener "TSealmarkFRM" over OpenArgs::Sign.
void RegisterSealmarkDialogs();

}  // namespace dialogs
