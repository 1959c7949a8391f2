/*
 * Lets the user edit a service's account, password, start type and restart limits in a modal
 * dialog that works on the caller's ServiceFields. FormShow fills the boxes from the fields,
 * Validate judges the account and password, and Store writes the boxes back. The account browser
 * lists names from the local "sudo" group and puts the chosen one straight into the dialog's
 * account box, whose change signal then updates the password boxes. When the fields carry a reason
 * why the account is unchangeable, the account half is disabled, unchecked and not stored, while
 * the restart limits still work. A small separate window announces that the service is stopping.
 */
#include "converter/dialogs/ServiceSettings.h"

#include <grp.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/dialogs/FormFit.h"
#include "platform/text.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A whole non-negative number of the box, else 0 (off).
int Limit(const QLineEdit& box) {
  bool ok = false;
  // toInt also fails on text too large for an int, so "250" gives 250, while "abc", "2.5", "-3"
  // and "99999999999" give 0.
  const int n = box.text().trimmed().toInt(&ok);
  return ok && n > 0 ? n : 0;
}
}  // namespace

std::string NormalizedAccount(const std::string& typed) {
  // " LocalSystem " becomes "localsystem" and then "system"; "Backup" becomes "backup".
  const std::string account = platform::text::LowerCase(platform::text::Trim(typed));
  return account == "local system" || account == "localsystem" ? "system" : account;
}

// Knows only the short form: "SYSTEM" matches, "local system" does not. Pass typed text through
// NormalizedAccount first.
bool IsLocalSystem(const std::string& account) { return platform::text::SameText(account, "system"); }

// ---- the service dialog ----

TServiceSettingsDLG::TServiceSettingsDLG(ServiceFields& fields, QWidget* parent)
    : TDialogForm("TServiceSettingsDLG", "Configure Windows Service", parent), fields_(fields) {
  setFixedSize(399, 232);
  auto* panel = Place(new QWidget, "Panel1", 0, 0, 399, 188);
  panel->setAutoFillBackground(true);
  panel->setStyleSheet("#Panel1 { background: white; }");
  // The names given here matter: FormShow finds some of these labels by them in order to disable
  // them.
  auto label = [&](const char* name, const char* caption, int x, int y, int w, QWidget* buddy) {
    auto* l = PlaceIn(panel, new QLabel(caption), name, x, y, w, 20);
    if (buddy) l->setBuddy(buddy);
    return l;
  };
  Edit1 = PlaceIn(panel, new QLineEdit, "Edit1", 140, 12, 160, 22);
  label("Label1", "Log On As account:", 12, 14, 126, Edit1);
  SpeedButton1 = PlaceIn(panel, new QPushButton("Browse"), "SpeedButton1", 306, 11, 80, 24);
  Edit2 = PlaceIn(panel, new QLineEdit, "Edit2", 140, 42, 160, 22);
  Edit2->setEchoMode(QLineEdit::Password);
  Label2 = label("Label2", "Password:", 12, 44, 126, Edit2);
  Edit3 = PlaceIn(panel, new QLineEdit, "Edit3", 140, 72, 160, 22);
  Edit3->setEchoMode(QLineEdit::Password);
  Label3 = label("Label3", "Confirm Password:", 12, 74, 126, Edit3);
  ComboBox1 = PlaceIn(panel, new QComboBox, "ComboBox1", 140, 102, 160, 22);
  ComboBox1->addItems({"Automatic", "Manual", "Disabled"});
  label("Label4", "Startup type:", 12, 104, 126, ComboBox1);
  CheckBox1 = PlaceIn(panel, new QCheckBox("Restart Service after"), "CheckBox1", 12, 134, 150, 20);
  Edit4 = PlaceIn(panel, new QLineEdit("1000"), "Edit4", 164, 133, 50, 22);
  // Matches the unticked box beside it. The number is what the user is offered on ticking the box
  // while no limit is stored.
  Edit4->setEnabled(false);
  label("Label5", "conversions", 220, 134, 170, nullptr);
  CheckBox2 = PlaceIn(panel, new QCheckBox("Restart Service after"), "CheckBox2", 12, 160, 150, 20);
  Edit5 = PlaceIn(panel, new QLineEdit("10"), "Edit5", 164, 159, 50, 22);
  Edit5->setEnabled(false);
  label("Label6", "consecutive conversion errors", 220, 160, 176, nullptr);
  AddButton("BitBtn1", "OK", Role::Ok)->setGeometry(222, 196, 80, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(310, 196, 80, 28);

  // textChanged also fires when code sets the text, so a name picked in the browser switches the
  // password boxes just as typing does.
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(CheckBox1, &QCheckBox::toggled, Edit4, &QWidget::setEnabled);
  connect(CheckBox2, &QCheckBox::toggled, Edit5, &QWidget::setEnabled);
  connect(SpeedButton1, &QPushButton::clicked, this, [this] {
    TBrowseUsersDLG browser(*Edit1, this);
    RunModal(browser);
  });
  // Only Store is bound here; filling the boxes is left to FormShow, which showEvent calls.
  Bind(nullptr, [this] { Store(); });
}

void TServiceSettingsDLG::showEvent(QShowEvent* event) {
  FormShow();
  TDialogForm::showEvent(event);
}

// Fills the boxes on each showing. An empty Unchangeable clears the tooltips and leaves the
// controls enabled; otherwise its text becomes the tooltip of the whole account part.
void TServiceSettingsDLG::FormShow() {
  Edit1->setText(Q(fields_.Account));
  const QString why = Q(fields_.Unchangeable);
  for (const char* name : {"Label1", "Edit1", "SpeedButton1", "Label2", "Edit2", "Label3", "Edit3", "Label4", "ComboBox1"})
    if (auto* w = findChild<QWidget*>(name)) {
      w->setToolTip(why);
      if (!fields_.Unchangeable.empty()) w->setEnabled(false);
    }
  // Called directly because setText sends no signal when the text stays the same, for instance
  // with an empty account in a new dialog.
  Edit1Change();
  // Both boxes get the same text, so an untouched password, placeholder included, passes the
  // confirmation check.
  Edit2->setText(Q(fields_.Password));
  Edit3->setText(Q(fields_.Password));
  // Any other stored text is shown as "Automatic", the same fallback Store uses.
  ComboBox1->setCurrentIndex(fields_.StartType == "Manual" ? 1 : fields_.StartType == "Disabled" ? 2 : 0);
  CheckBox1->setChecked(fields_.RestartConversions >= 1);
  // With no limit stored, the number already in the box stays.
  if (fields_.RestartConversions >= 1) Edit4->setText(QString::number(fields_.RestartConversions));
  CheckBox2->setChecked(fields_.RestartErrors >= 1);
  if (fields_.RestartErrors >= 1) Edit5->setText(QString::number(fields_.RestartErrors));
  // toggled fires only when the tick changes, so the edits are matched to their boxes explicitly.
  Edit4->setEnabled(CheckBox1->isChecked());
  Edit5->setEnabled(CheckBox2->isChecked());
}

// The system account takes no password, so its boxes are greyed. An unchangeable account keeps
// them greyed whatever the name is.
void TServiceSettingsDLG::Edit1Change() {
  const bool system = Edit1->text().toUpper() == "SYSTEM";
  const bool changeable = fields_.Unchangeable.empty();
  for (QWidget* w : std::initializer_list<QWidget*>{Label2, Edit2, Label3, Edit3}) w->setEnabled(changeable && !system);
}

// Checks in order: account changeable, system account, password not blank, confirmation equal,
// logon accepted. The first two end the check with success, since no password is needed then.
bool TServiceSettingsDLG::Validate() {
  // Nothing of the account is taken from the boxes then.
  if (!fields_.Unchangeable.empty()) return true;
  const std::string account = NormalizedAccount(S(Edit1->text()));
  if (account == "system") return true;
  const std::string password = S(Edit2->text());
  // Empties both boxes, so that a refused password has to be typed twice again, and gives the
  // false that Validate returns.
  auto refuse = [this](const std::string& message) {
    Edit2->clear();
    Edit3->clear();
    Fail(Edit2, message, MessageKind::Error);
    return false;
  };
  if (platform::text::Trim(password).empty()) return refuse("Please enter a valid password!");
  if (password != S(Edit3->text()))
    return refuse("Confirmation password does not match! Please start over and enter the password again.");
  // The placeholder is not a real password, so it is not tried as a logon while the account is the
  // stored one, compared without regard to case. If the account was changed, the placeholder goes
  // to CheckLogon like any other text.
  const bool kept = password == kPasswordPlaceholder && platform::text::SameText(account, fields_.Account);
  if (!kept && !config::CheckLogon(S(Edit1->text()), "", password)) return refuse("Please enter a valid password!");
  return true;
}

void TServiceSettingsDLG::Store() {
  // The account, password and start type stay as they were when they cannot be changed; the
  // restart limits below are stored in either case.
  if (fields_.Unchangeable.empty()) {
    fields_.Account = NormalizedAccount(S(Edit1->text()));
    fields_.Password = S(Edit2->text());
    const int type = ComboBox1->currentIndex();
    fields_.StartType = type == 1 ? "Manual" : type == 2 ? "Disabled" : "Automatic";
  }
  // Zero means off, so a ticked box with an unusable number is stored as off and appears unticked
  // at the next showing. Ticked with "250" it stores 250.
  fields_.RestartConversions = CheckBox1->isChecked() ? Limit(*Edit4) : 0;
  fields_.RestartErrors = CheckBox2->isChecked() ? Limit(*Edit5) : 0;
}

// The dialog holds a reference to the caller's fields and not a copy, so what Store writes is in
// the fields when this returns.
bool ShowServiceSettings(ServiceFields& fields, QWidget* owner) {
  TServiceSettingsDLG dialog(fields, owner);
  return RunModal(dialog) == QDialog::Accepted;
}

// ---- the account browser ----

TBrowseUsersDLG::TBrowseUsersDLG(QLineEdit& account, QWidget* parent)
    : TDialogForm("TBrowseUsersDLG", "Select user", parent), account_(account) {
  setFixedSize(280, 282);
  ListView1 = Place(new QTreeWidget, "ListView1", 8, 8, 264, 228);
  ListView1->setColumnCount(1);
  ListView1->setHeaderLabels({"User name:"});
  ListView1->setColumnWidth(0, 230);
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The button has no closing role, because Select itself decides whether to accept. It stays
  // disabled until a row is selected.
  BitBtn1 = AddButton("BitBtn1", "Select", Role::None);
  BitBtn1->setGeometry(104, 246, 80, 28);
  BitBtn1->setEnabled(false);
  AddButton("BitBtn2", "Close", Role::Cancel)->setGeometry(192, 246, 80, 28);
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this,
          [this] { BitBtn1->setEnabled(!ListView1->selectedItems().isEmpty()); });
  // A double click does the same as the button, provided a row is selected.
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!ListView1->selectedItems().isEmpty()) Select();
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Select(); });
}

void TBrowseUsersDLG::showEvent(QShowEvent* event) {
  FormShow();
  TDialogForm::showEvent(event);
}

// Rebuilds the list on each showing; clear() deletes the old rows, so names do not pile up.
// "SYSTEM" is added first and is there even when no group members are found. The tree owns the new
// items through their constructor.
void TBrowseUsersDLG::FormShow() {
  std::vector<std::string> names;
  ListAdministratorAccounts(names, config::GetComputerName());
  ListView1->clear();
  new QTreeWidgetItem(ListView1, {"SYSTEM"});
  for (const std::string& name : names) new QTreeWidgetItem(ListView1, {Q(name)});
  BitBtn1->setEnabled(false);
}

void TBrowseUsersDLG::Select() {
  const auto selected = ListView1->selectedItems();
  if (selected.isEmpty()) return;
  // Writes into the box of the dialog that opened the browser, before accept() closes this one.
  // Choosing "SYSTEM" there greys the password boxes through Edit1Change.
  account_.setText(selected.first()->text(0));
  accept();
}

// ---- the stopping window ----

TStopServiceFRM::TStopServiceFRM(QWidget* parent) : QDialog(parent) {
  setObjectName("TStopServiceFRM");
  setWindowTitle("Stopping service...");
  // With CustomizeWindowHint only the named decorations are requested: a title, but no close
  // button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  // The window appears without taking the keyboard focus from the window in use.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(324, 72);
  auto* label = new QLabel("Stopping tessaboot service...", this);
  label->setObjectName("Label1");
  QFont font = label->font();
  font.setPixelSize(13);
  label->setFont(font);
  label->setGeometry(16, 24, 292, 24);
  label->setAlignment(Qt::AlignCenter);
}

// show() and hide() both come through here, which makes it the one place to fit the window to its
// text. The fitting follows the base call and is skipped on hiding.
void TStopServiceFRM::setVisible(bool visible) {
  QDialog::setVisible(visible);
  if (visible) FitToText(*this);
}

// ---- accounts ----

void ListAdministratorAccounts(std::vector<std::string>& list, const std::string& server) {
  // An empty name, "." and this computer's own name mean the local machine. For another name the
  // list is left as it was; names are appended, never cleared.
  if (!server.empty() && server != "." && !platform::text::SameText(server, config::GetComputerName())) return;
  group grp{};
  group* found = nullptr;
  // getgrnam_r puts the group's strings and member array into this 65536-byte buffer, and grp only
  // points into it. The names are therefore copied into the list before the buffer goes.
  std::vector<char> buf(1 << 16);
  // A result other than 0 is an error, such as a buffer too small; 0 with a null found means there
  // is no such group. Either way nothing is added.
  if (::getgrnam_r("sudo", &grp, buf.data(), buf.size(), &found) != 0 || !found) return;
  // The member array ends with a null pointer, so a group without members adds nothing.
  for (char** member = found->gr_mem; member && *member; ++member) list.emplace_back(*member);
}

}  // namespace dialogs
