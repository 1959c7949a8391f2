/*
 * Edits the signature settings of a document: the certificate, the reason texts, the visible
 * appearance, certification and time stamp. All work goes into Settings, a copy of the caller's
 * record, and only OK copies it back to the target. The certificate list and certificates_ share
 * their row order, and CertNameValues holds the subject of the row last read. Appearances, by
 * contrast, are saved and deleted at once, so Cancel does not undo those. Signals drive most
 * updates, and code that must not trigger a reload blocks them.
 */
#include "converter/dialogs/Sealmark.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <ctime>

#include "converter/config/SignSettings.h"
#include "converter/dialogs/FormRows.h"
#include "converter/dialogs/NewID.h"
#include "converter/kernel/Log.h"
#include "platform/text.h"

namespace dialogs {

namespace {

namespace certstore = platform::certstore;
namespace txt = platform::text;

// Key under which ReadNameValues files the whole subject. Its capitals keep it apart from the
// attribute keys, which are stored in lower case.
constexpr const char* kSubjectValue = "SignerCert.CertInfo.Subject";

const char* const kReasons[] = {"I am the author of this document",
                                "I have reviewed this document",
                                "I am approving this document",
                                "This document is ready for review",
                                "This document is ready for approval",
                                "Document is certified",
                                "Document is released",
                                "I have reviewed specified portions of this document"};

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The end of validity as UTC, in the regional date and time formats.
std::string ExpiresText(int64_t seconds) {
  // Splits the moment into UTC fields and lets mktime read them as local time. For 0 seconds in a
  // zone two hours ahead of UTC, the fields say 00:00, mktime yields the moment two hours earlier,
  // and the local formatter shows 00:00 again.
  const time_t t = static_cast<time_t>(seconds);
  struct tm utc {};
  gmtime_r(&t, &utc);
  // The moment whose local wall time reads as the UTC one, for the formatter
  // of local times.
  utc.tm_isdst = -1;
  // With the daylight flag at -1, mktime works out itself whether summer time applies. The 0 left
  // by gmtime_r would shift summer dates by an hour in zones that have it.
  const auto shown = std::chrono::system_clock::from_time_t(std::mktime(&utc));
  return kernel::ShortDateText(shown) + " " + kernel::LongTimeText(shown);
}

QLabel* Caption(QWidget* page, const char* text, QWidget* buddy, int x, int y, int width) {
  auto* label = PlaceIn(page, new QLabel(QString::fromUtf8(text)), "", x, y, width, 18);
  // The name is derived from the buddy, "Edit5" giving "Edit5Label", so the buddy must be named
  // before this call. The buddy link also makes the "&" shortcut in the text move the focus there.
  label->setObjectName(buddy->objectName() + "Label");
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TSealmarkFRM::TSealmarkFRM(config::TSignSettings& settings, QWidget* parent)
    : TDialogForm("TSealmarkFRM", " Sealmark Settings...", parent), target_(settings) {
  setFixedSize(478, 486);
  ListView1 = Place(new QTreeWidget, "ListView1", 12, 24, 454, 88);
  auto* label19 = Place(new QLabel("&Select Digital ID:"), "Label19", 12, 4, 200, 18);
  label19->setBuddy(ListView1);
  ListView1->setHeaderLabels({"Name", "Issuer", "Expires"});
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->header()->resizeSection(0, 170);
  ListView1->header()->resizeSection(1, 130);
  SpeedButton1 = Place(new QPushButton("&Create new ID"), "SpeedButton1", 12, 116, 130, 24);

  GroupBox8 = Place(new QGroupBox(" Advanced Options "), "GroupBox8", 8, 144, 462, 298);
  QWidget* g = GroupBox8;
  ComboBox7 = PlaceIn(g, new QComboBox, "ComboBox7", 10, 34, 440, 24);
  ComboBox7->setEditable(true);
  for (const char* r : kReasons) ComboBox7->addItem(r);
  Caption(g, "&Reason for signing document: (select or edit)", ComboBox7, 10, 16, 440);
  Edit5 = PlaceIn(g, new QLineEdit, "Edit5", 10, 78, 440, 22);
  Caption(g, "&Location, ex: city name (optional) ", Edit5, 10, 60, 440);
  Edit6 = PlaceIn(g, new QLineEdit, "Edit6", 10, 120, 440, 22);
  Caption(g, "&Your contact information, ex: phone number (optional) ", Edit6, 10, 102, 440);
  ComboBox8 = PlaceIn(g, new QComboBox, "ComboBox8", 10, 162, 250, 24);
  Caption(g, "Signature &Appearance:", ComboBox8, 10, 144, 250);
  Button3 = PlaceIn(g, new QPushButton("&Edit"), "Button3", 266, 161, 58, 26);
  Button5 = PlaceIn(g, new QPushButton("Ne&w"), "Button5", 328, 161, 58, 26);
  Button6 = PlaceIn(g, new QPushButton("&Delete"), "Button6", 390, 161, 58, 26);
  CheckBox11 = PlaceIn(g, new QCheckBox("Cer&tify signature:"), "CheckBox11", 10, 196, 140, 22);
  ComboBox9 = PlaceIn(g,
                      NewList({"Disallow any change to the document", "Only allow form fill-in on this document",
                               "Only allow commenting and form fill-in on this document"}),
                      "ComboBox9", 150, 195, 300, 24);
  CheckBox12 = PlaceIn(g, new QCheckBox("Ti&me-Stamp signature"), "CheckBox12", 10, 224, 200, 22);
  Edit7 = PlaceIn(g, new QLineEdit, "Edit7", 110, 248, 340, 22);
  Caption(g, "Time Server:", Edit7, 28, 250, 80);
  Edit9 = PlaceIn(g, new QLineEdit, "Edit9", 110, 272, 120, 22);
  Caption(g, "User:", Edit9, 28, 274, 80);
  Edit10 = PlaceIn(g, new QLineEdit, "Edit10", 320, 272, 130, 22);
  Caption(g, "Password:", Edit10, 246, 274, 72);
  Edit10->setEchoMode(QLineEdit::Password);
  AddClosingButtons(*this, {"BitBtn1", "BitBtn2", "DefaultButton", "De&faults..."}, [this] { BitBtn1Click(); },
                    [this] { Defaults(); });

  // The toggled signal also follows setChecked, so Defaults disables the dependent fields without
  // extra code. It stays silent when the state does not change, hence the explicit setEnabled
  // calls below and in FormActivate.
  connect(CheckBox11, &QCheckBox::toggled, ComboBox9, &QWidget::setEnabled);
  connect(CheckBox12, &QCheckBox::toggled, this, [this](bool on) {
    for (QWidget* w : {Edit7, Edit9, Edit10}) w->setEnabled(on);
  });
  connect(ListView1, &QTreeWidget::currentItemChanged, this, [this] { ReadNameValues(RowCertificate(SelectedRow())); });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // The item's position leads to its certificate, which holds only while the list is not sorted
    // or changed apart from certificates_.
    const auto* c = RowCertificate(ListView1->indexOfTopLevelItem(item));
    if (!c) return;
    Prompt().Message(MessageKind::Information, "Certificate",
                     "Issued to: " + c->Subject + "\nIssued by: " + c->Issuer + "\nValid from " +
                         ExpiresText(c->NotBefore) + " to " + ExpiresText(c->NotAfter) + "\nThumbprint: " +
                         c->Thumbprint + (c->HasPrivateKey ? "\nYou have a private key for this certificate." : ""));
  });
  connect(ComboBox8, &QComboBox::currentIndexChanged, this, [this] { AppearanceChanged(); });
  connect(Button5, &QPushButton::clicked, this, [this] { NewAppearance(); });
  connect(Button3, &QPushButton::clicked, this, [this] { EditAppearance(); });
  connect(Button6, &QPushButton::clicked, this, [this] { DeleteAppearance(); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { CreateNewID(); });

  ComboBox9->setEnabled(false);
  for (QWidget* w : {Edit7, Edit9, Edit10}) w->setEnabled(false);
  // The signals are connected by now, so filling the list already reads the first certificate's
  // names.
  FillCertificateList();
  FillAppearanceList();
  // From here on the handlers change this copy, and target_ waits for BitBtn1Click.
  Settings = target_;
}

const certstore::CertificateInfo* TSealmarkFRM::RowCertificate(int row) const {
  // Accepts the -1 of SelectedRow and answers null for it. The pointer leads into certificates_
  // and must not be kept across FillCertificateList, which replaces the vector.
  return row >= 0 && row < static_cast<int>(certificates_.size()) ? &certificates_[row] : nullptr;
}

std::string TSealmarkFRM::NameValue(const std::string& key) const {
  // Returns the first match, or an empty string if there is none. Attribute keys are in lower
  // case, so callers ask for "cn", not "CN".
  for (const auto& [name, value] : CertNameValues)
    if (name == key) return value;
  return {};
}

int TSealmarkFRM::SelectedRow() const {
  QTreeWidgetItem* item = ListView1->currentItem();
  // A current item can be unselected, for instance after Ctrl+click, so both are tested; otherwise
  // a row that is not highlighted would count as chosen.
  return item && item->isSelected() ? ListView1->indexOfTopLevelItem(item) : -1;
}

void TSealmarkFRM::SelectRow(int row) {
  QTreeWidgetItem* item = ListView1->topLevelItem(row);
  // With an empty list there is no row 0, and the call does nothing.
  if (!item) return;
  ListView1->setCurrentItem(item);
  item->setSelected(true);
  // Read directly as well, because the change signal is not sent when this item was already
  // current.
  ReadNameValues(RowCertificate(row));
}

// The subject's attributes as the certificate names them: a value that
// holds a comma stays one value.
void TSealmarkFRM::ReadNameValues(const certstore::CertificateInfo* certificate) {
  // Cleared before the null test, so having no certificate also means having no names;
  // NewAppearance, EditAppearance and BitBtn1Click rely on that.
  CertNameValues.clear();
  if (!certificate) return;
  for (const certstore::NameEntry& e : certificate->SubjectEntries)
    CertNameValues.emplace_back(txt::LowerCase(txt::Trim(e.Key)), e.Value);
  CertNameValues.emplace_back(kSubjectValue, certificate->Subject);
}

void TSealmarkFRM::FillCertificateList() {
  ListView1->clear();
  // If the new list is empty, SelectRow returns early, so the old names have to go here.
  CertNameValues.clear();
  certificates_ = certstore::CertStore(certstore::UserStoreFolder()).List();
  for (const certstore::CertificateInfo& c : certificates_) {
    // The Issuer column shows the issuer's common name only if the issuer was verified; otherwise
    // it shows the subject's own OU entry.
    const std::string issuer =
        c.IssuerVerified ? certstore::NameValue(c.IssuerEntries, "CN") : certstore::NameValue(c.SubjectEntries, "OU");
    new QTreeWidgetItem(ListView1, {Q(c.CommonName), Q(issuer), Q(ExpiresText(c.NotAfter))});
  }
  // Each refill selects the first row, whichever was selected before.
  SelectRow(0);
}

void TSealmarkFRM::FillAppearanceList() {
  // Adding the first item makes it current, which would otherwise call AppearanceChanged in the
  // middle of filling.
  const QSignalBlocker quiet(ComboBox8);
  ComboBox8->clear();
  // The two built-in entries must stay at index 0 and 1, since AppearanceChanged and
  // DeleteAppearance treat index 2 and up as stored appearances.
  ComboBox8->addItem(config::kInvisibleAppearance);
  ComboBox8->addItem(config::kStandardAppearance);
  for (const std::string& name : config::ReadAppearanceNames()) ComboBox8->addItem(Q(name));
}

void TSealmarkFRM::showEvent(QShowEvent* event) {
  // The settings are loaded on the first show only, so hiding and showing the form again keeps
  // what the user has entered.
  if (!activated_) {
    activated_ = true;
    FormActivate();
  }
  TDialogForm::showEvent(event);
}

void TSealmarkFRM::FormActivate() {
  // Compares the Name column exactly and takes the first of several equal names. Without a match,
  // the first row chosen during filling stays selected.
  for (int row = 0; row < ListView1->topLevelItemCount(); ++row)
    if (S(ListView1->topLevelItem(row)->text(0)) == Settings.CertName) {
      SelectRow(row);
      break;
    }
  const config::TSIGNparams& p = Settings.SignParams;
  // This match ignores case. A reason that is not in the list is appended, so a text typed earlier
  // is shown again.
  int reason = ComboBox7->findText(Q(p.Reason), Qt::MatchFixedString);
  if (reason < 0) {
    ComboBox7->addItem(Q(p.Reason));
    reason = ComboBox7->count() - 1;
  }
  ComboBox7->setCurrentIndex(reason);
  Edit5->setText(Q(p.Location));
  Edit6->setText(Q(p.ContactInfo));
  const std::string name = txt::Trim(Settings.AppearanceText).empty() ? config::kStandardAppearance : Settings.AppearanceText;
  {
    // The signal is blocked and AppearanceChanged called once below, which loads the appearance
    // even if the index was already right.
    const QSignalBlocker quiet(ComboBox8);
    ComboBox8->setCurrentIndex(ComboBox8->findText(Q(name), Qt::MatchFixedString));
  }
  AppearanceChanged();
  CheckBox11->setChecked(p.CertifySignature);
  ComboBox9->setEnabled(p.CertifySignature);
  // A stored value outside 0 to 2 falls back to 0, the strictest choice; 3 and -1 both become 0.
  ComboBox9->setCurrentIndex(p.CertifyPermissions >= 0 && p.CertifyPermissions < 3 ? p.CertifyPermissions : 0);
  CheckBox12->setChecked(p.TimeStampSignature);
  for (QWidget* w : {Edit7, Edit9, Edit10}) w->setEnabled(p.TimeStampSignature);
  Edit7->setText(Q(p.TimeStampServerURL));
  Edit9->setText(Q(p.TimeStampServerUser));
  Edit10->setText(Q(p.TimeStampServerPassword));
}

void TSealmarkFRM::AppearanceChanged() {
  // Loads the named appearance into the working copy, so each change of the combo box reaches
  // Settings at once.
  config::LoadAppearance(S(ComboBox8->currentText()), Settings);
  const bool stored = ComboBox8->currentIndex() >= 2;
  Button3->setVisible(stored);
  Button6->setVisible(stored);
  // "New" stands right of "Edit" for a stored appearance, else in its place.
  Button5->move(stored ? 328 : 266, Button5->y());
}

bool TSealmarkFRM::OpenEditor() {
  OpenArgs args;
  args.Owner = this;
  // The editor gets the working copy itself, so its changes, including the appearance name, are
  // read from Settings afterwards.
  args.Sign = &Settings;
  return OpenForm("TForm2", args);
}

void TSealmarkFRM::NewAppearance() {
  // The common name is empty when no certificate is selected, and then the editor is not opened.
  if (NameValue("cn").empty()) return;
  config::TSIGNparams& p = Settings.SignParams;
  // The new appearance starts without a name; the callers' code below takes the name from here
  // after the editor closes. The typed texts are copied first so that the editor sees the current
  // ones.
  Settings.AppearanceText.clear();
  p.Reason = S(ComboBox7->currentText());
  p.Location = S(Edit5->text());
  p.ContactInfo = S(Edit6->text());
  p.Picture = config::DefaultSignaturePicture();
  if (OpenEditor()) {
    config::SaveAppearance(Settings);
    const QSignalBlocker quiet(ComboBox8);
    // A name that differs only in case reuses its entry, so the list gets no second one.
    int index = ComboBox8->findText(Q(Settings.AppearanceText), Qt::MatchFixedString);
    if (index < 0) {
      ComboBox8->addItem(Q(Settings.AppearanceText));
      index = ComboBox8->count() - 1;
    }
    ComboBox8->setCurrentIndex(index);
  }
  // Also runs after a cancelled editor: the combo box still shows the earlier appearance, which is
  // loaded again in place of the cleared name and default picture.
  AppearanceChanged();
}

void TSealmarkFRM::EditAppearance() {
  if (NameValue("cn").empty()) return;
  config::TSIGNparams& p = Settings.SignParams;
  Settings.AppearanceText = S(ComboBox8->currentText());
  p.Reason = S(ComboBox7->currentText());
  p.Location = S(Edit5->text());
  p.ContactInfo = S(Edit6->text());
  // Uses the common name for the editor, or the whole subject if that is empty. BitBtn1Click later
  // sets this field to the whole subject.
  if (const auto* c = RowCertificate(SelectedRow()))
    p.CertificateSubject = c->CommonName.empty() ? NameValue(kSubjectValue) : c->CommonName;
  if (!OpenEditor()) return;
  const int index = ComboBox8->findText(Q(Settings.AppearanceText), Qt::MatchFixedString);
  if (index < 0) return;
  {
    // Without the blocker, a changed index would load the stored appearance over the edits before
    // they are saved.
    const QSignalBlocker quiet(ComboBox8);
    ComboBox8->setCurrentIndex(index);
  }
  config::SaveAppearance(Settings);
}

void TSealmarkFRM::DeleteAppearance() {
  const int index = ComboBox8->currentIndex();
  // The built-in entries, and an empty selection at -1, cannot be deleted.
  if (index < 2) return;
  const std::string name = S(ComboBox8->currentText());
  if (!Prompt().Ask("Confirm", "Do you want to delete appearance \"" + name + "\" ?")) return;
  config::DeleteAppearance(name);
  // Removing the current entry moves the index and so calls AppearanceChanged; the next line then
  // settles on the invisible appearance.
  ComboBox8->removeItem(index);
  ComboBox8->setCurrentIndex(0);
}

void TSealmarkFRM::CreateNewID() {
  TNewIDForm form(this);
  // Reads the store again so the new certificate appears. The selection goes to the first row,
  // which need not be the new one.
  if (RunModal(form) == QDialog::Accepted) FillCertificateList();
}

void TSealmarkFRM::Defaults() {
  CheckBox12->setChecked(false);
  Edit7->clear();
  Edit9->clear();
  Edit10->clear();
  // The index signal loads the appearance only when the index changes, so at 0 already the handler
  // is called directly. Certificate, reason, location and contact are left as they are.
  if (ComboBox8->currentIndex() != 0)
    ComboBox8->setCurrentIndex(0);
  else
    AppearanceChanged();
  CheckBox11->setChecked(false);
  ComboBox9->setCurrentIndex(0);
}

void TSealmarkFRM::BitBtn1Click() {
  config::TSIGNparams& p = Settings.SignParams;
  Settings.AppearanceText = S(ComboBox8->currentText());
  // The row the user sees selected signs, whatever was read before it.
  const certstore::CertificateInfo* chosen = RowCertificate(SelectedRow());
  // Must come before the two NameValue calls. With no row selected the names are empty, so the
  // subject and CertName are stored empty too.
  ReadNameValues(chosen);
  p.CertificateSubject = NameValue(kSubjectValue);
  Settings.CertName = NameValue("cn");
  p.Reason = S(ComboBox7->currentText());
  p.Location = S(Edit5->text());
  p.ContactInfo = S(Edit6->text());
  p.CertifySignature = CheckBox11->isChecked();
  p.CertifyPermissions = ComboBox9->currentIndex();
  p.TimeStampSignature = CheckBox12->isChecked();
  p.TimeStampServerURL = S(Edit7->text());
  p.TimeStampServerUser = S(Edit9->text());
  p.TimeStampServerPassword = S(Edit10->text());
  // The one place where the caller's record is written, after every field has been gathered.
  target_ = Settings;
  accept();
}

void RegisterSealmarkDialogs() {
  RegisterOpener("TSealmarkFRM", [](OpenArgs& args) {
    // Without settings to edit no form is shown, and the caller gets the same false as for Cancel.
    // The form refers to the caller's record, which must live until RunModal returns.
    if (!args.Sign) return false;
    TSealmarkFRM form(*args.Sign, args.Owner);
    return RunModal(form) == QDialog::Accepted;
  });
}

}  // namespace dialogs
