#pragma once
// The starter service's account, start type and restart limits as the
// advanced settings edit them; the account browser, the window shown while
// the service stops, and the account right a service logon needs.
#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace dialogs {

// Stands in the password boxes when the service is installed: while it
// still reads so for the same account, the service keeps its account.
inline constexpr std::string_view kPasswordPlaceholder = "brosquillentarmo";

// The advanced dialog's copy of the service's settings.
struct ServiceFields {
  std::string Account;
  std::string Password;  // or kPasswordPlaceholder
  std::string StartType = "Automatic";  // "Automatic", "Manual" or "Disabled"
  int RestartConversions = 0;  // 0: off
  int RestartErrors = 0;       // 0: off
  // Why the account and the start type cannot be changed from here (the
  // run's own starter under `make run`); empty when they can. The restart
  // limits are the converter's own settings and stay editable.
  std::string Unchangeable;
};

// "system" for the superuser however typed ("local system", "LocalSystem"),
// else the trimmed account in lower case.
std::string NormalizedAccount(const std::string& typed);
// "system" in any case.
bool IsLocalSystem(const std::string& account);

class TServiceSettingsDLG : public TDialogForm {
public:
  explicit TServiceSettingsDLG(ServiceFields& fields, QWidget* parent = nullptr);

  void FormShow();
  void Edit1Change();
  bool Validate() override;
  void Store();

  QLineEdit* Edit1;
  QPushButton* SpeedButton1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QLabel* Label3;
  QLineEdit* Edit3;
  QComboBox* ComboBox1;
  QCheckBox* CheckBox1;
  QLineEdit* Edit4;
  QCheckBox* CheckBox2;
  QLineEdit* Edit5;

protected:
  void showEvent(QShowEvent* event) override;

private:
  ServiceFields& fields_;
};

// The account browser: "SYSTEM", then the administrators found.
class TBrowseUsersDLG : public TDialogForm {
public:
  explicit TBrowseUsersDLG(QLineEdit& account, QWidget* parent = nullptr);
  void FormShow();
  void Select();

  QTreeWidget* ListView1;
  QPushButton* BitBtn1;

protected:
  void showEvent(QShowEvent* event) override;

private:
  QLineEdit& account_;
};

// Shown, above other windows and without a close button, while the
// advanced dialog stops and removes the starter service.
class TStopServiceFRM : public QDialog {
public:
  explicit TStopServiceFRM(QWidget* parent = nullptr);
  void setVisible(bool visible) override;
};

// The administrators of this computer: the members of the group "sudo"
// (server: this computer's name; any other computer has none to list).
void ListAdministratorAccounts(std::vector<std::string>& list, const std::string& server);

// Runs the service dialog on the fields; true when it closed with OK.
bool ShowServiceSettings(ServiceFields& fields, QWidget* owner);

}  // namespace dialogs
