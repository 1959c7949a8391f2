/*
 * Adds a rule to a job's file association table or changes one in it; an empty EditedDocType means
 * adding. FormActivate rebuilds the parser list from the owner's enabled parsers on each show and
 * selects EditedParserID, so the caller sets these members before showing the form. Validate
 * checks the entries and then writes straight into the owner's table, handing back the row's index
 * through editedIndex_. The form keeps references to the job and to that index, so both must
 * outlive it.
 */
#include "converter/dialogs/NewFileAssoc.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValidator>

#include "converter/config/ParserTable.h"
#include "platform/text.h"

namespace dialogs {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Trim(const QString& s) { return platform::text::Trim(s.toStdString()); }
std::string Up(const std::string& s) { return platform::text::UpperCase(platform::text::Trim(s)); }

// The extension box takes letters in upper case only, as typed.
class UpperCaseValidator : public QValidator {
public:
  using QValidator::QValidator;
  // QLineEdit takes over the changed input, so "docx" turns into "DOCX" while typing. Nothing is
  // refused here, not even an empty box; that check is left to Validate.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

}  // namespace

TAddFileAssocForm::TAddFileAssocForm(config::JobOptions& owner, int& editedIndex, QWidget* parent)
    : TDialogForm("TAddFileAssocForm", " Add New File Association", parent), owner_(owner), editedIndex_(editedIndex) {
  setFixedSize(380, 250);
  Place(new QLabel("File &Type:"), "Label1", 10, 10, 120, 18);
  Memo1 = Place(new QPlainTextEdit, "Memo1", 10, 30, 360, 50);
  // The label is found again by its object name, so this name and the one given to Place must stay
  // the same; a mismatch would dereference null.
  findChild<QLabel*>("Label1")->setBuddy(Memo1);
  Label2 = Place(new QLabel("File &Extension:"), "Label2", 10, 90, 120, 18);
  Edit1 = Place(new QLineEdit, "Edit1", 10, 110, 120, 22);
  // Edit1 is the validator's parent and deletes it.
  Edit1->setValidator(new UpperCaseValidator(Edit1));
  Label2->setBuddy(Edit1);
  Place(new QLabel("&Parser ID:"), "Label3", 150, 90, 120, 18);
  ComboBox1 = Place(new QComboBox, "ComboBox1", 150, 110, 150, 22);
  findChild<QLabel*>("Label3")->setBuddy(ComboBox1);
  Label4 = Place(new QLabel("Open As:"), "Label4", 10, 145, 120, 18);
  ComboBox2 = Place(new QComboBox, "ComboBox2", 10, 165, 150, 22);
  ComboBox2->addItems({"Word document", "Text file"});
  ComboBox2->setCurrentIndex(0);
  AddButton("BitBtn1", "OK", Role::Ok)->setGeometry(200, 210, 80, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(290, 210, 80, 28);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
}

void TAddFileAssocForm::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TAddFileAssocForm::FormActivate() {
  // Clearing and refilling emit currentIndexChanged, so ComboBox1Change may run several times
  // here. That does no harm, as it only derives visibility from the current text.
  ComboBox1->clear();
  ComboBox1->addItem("NONE");
  for (const config::TParserInfo& p : owner_.aparsers)
    if (p.enabled) ComboBox1->addItem(Q(p.ParserID.Text()));
  ComboBox1->setCurrentIndex(0);
  ComboBox1->addItems({"WINRAR", "ZIP"});
  // A blank ID leaves NONE selected, and so does an ID that is not in the list, such as that of a
  // disabled parser.
  if (!platform::text::Trim(EditedParserID.Text()).empty()) {
    const config::ParserId wanted = EditedParserID.Folded();
    for (int i = 0; i < ComboBox1->count(); ++i)
      if (config::ParserId(ComboBox1->itemText(i).toStdString()) == wanted) {
        ComboBox1->setCurrentIndex(i);
        break;
      }
  }
  ComboBox1Change();
}

void TAddFileAssocForm::ComboBox1Change() {
  const bool word = config::ParserId(ComboBox1->currentText().toStdString()) == config::ParserKind::Word;
  Label4->setVisible(word);
  ComboBox2->setVisible(word);
}

// The table is written only after the checks of the chosen path have passed, so a false return
// leaves it and editedIndex_ as they were.
bool TAddFileAssocForm::Validate() {
  const std::string type = Trim(Memo1->toPlainText());
  if (type.empty()) {
    Fail(Memo1, "Please enter the \"File Type\"!");
    return false;
  }
  // isHidden tells whether the box itself was hidden on purpose and does not depend on the form
  // being on screen. While it is hidden, changing a rule neither checks nor replaces the
  // extension.
  const bool extensionShown = !Edit1->isHidden();
  std::string extension = Trim(Edit1->text());
  if (extensionShown && extension.empty()) {
    Fail(Edit1, "Please enter the \"File extension\"!");
    return false;
  }
  // "DOCX" becomes ".DOCX"; an entry that already starts with a dot stays as it is.
  if (extension.rfind('.', 0) != 0) extension = "." + extension;
  const config::ParserId parser(ComboBox1->currentText().toStdString());
  // ComboBox2 keeps its index while hidden, so the parser is tested as well: a choice of "Text
  // file" left over from Word is not stored for another parser.
  const std::string openAs = parser == config::ParserKind::Word && ComboBox2->currentIndex() == 1 ? "text" : "";
  config::ametki& table = owner_.ametki;
  const std::string upType = Up(type);
  const std::string upExtension = platform::text::UpperCase(extension);
  const std::string edited = Up(EditedDocType);
  // An extension another rule holds would leave one of the two rules unused,
  // whether the rule is being added or changed.
  auto extensionTaken = [&](bool skipEdited) {
    // With skipEdited the edited rule's own row is passed over; otherwise a rule that keeps its
    // extension would clash with itself. Both sides are compared in upper case, so ".doc" and
    // ".DOC" count as the same.
    for (const config::metka& m : table)
      if (!(skipEdited && Up(m.docType) == edited) && Up(m.Test1Pattern) == upExtension) return true;
    return false;
  };
  // The type is stored as typed, outer blanks included; the trimmed forms serve only for
  // comparing.
  const std::string typed = Memo1->toPlainText().toStdString();
  if (EditedDocType.empty()) {
    for (const config::metka& m : table)
      if (Up(m.docType) == upType) {
        Fail(Memo1, "Another file association with this \"File Type\" already exists!");
        return false;
      }
    if (extensionTaken(false)) {
      Fail(Edit1, "Another file association with this \"File extension\" already exists!");
      return false;
    }
    config::metka rule;
    rule.docType = typed;
    rule.Test1Pattern = extension;
    rule.Test1Offset = -2;
    rule.parserID = parser;
    rule.Extra = openAs;
    table.push_back(rule);
    editedIndex_ = int(table.size()) - 1;
    return true;
  }
  // A type that differs only in case or outer blanks counts as unchanged: it skips this check, and
  // the loop below leaves docType as stored.
  if (upType != edited) {
    for (const config::metka& m : table)
      if (platform::text::Trim(m.docType) == type) {
        Fail(Memo1, "Another file association with this \"File Type\" already exists!");
        return false;
      }
  }
  if (extensionShown && extensionTaken(true)) {
    Fail(Edit1, "Another file association with this \"File extension\" already exists!");
    return false;
  }
  // Only the first matching row is changed, and fields not set here, such as Test1Offset, keep
  // their values.
  for (size_t i = 0; i < table.size(); ++i) {
    config::metka& m = table[i];
    if (Up(m.docType) != edited) continue;
    m.Extra = openAs;
    if (upType != edited) m.docType = typed;
    if (extensionShown) m.Test1Pattern = extension;
    m.parserID = parser;
    editedIndex_ = int(i);
    break;
  }
  return true;
}

}  // namespace dialogs
