/*
 * Shows the dialog that adds a custom parser to a job's parser table or edits one already there.
 * ShowNewParser points the form at the table, sets its title, and only then loads an entry,
 * because the title decides between adding and editing. The fields hold the user's input until OK
 * runs Validate, which checks it and writes it into the table. Cancel leaves the table as it was.
 */
#include "converter/dialogs/AddParser.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <climits>

#include "converter/dialogs/Pictures.h"
#include "platform/text.h"

namespace dialogs {

namespace {
// Doubles as the mode flag: a window title equal to this text, leading space included, means
// adding, and any other title means editing.
constexpr const char* kAddCaption = " Add Custom Parser";
}

TNewParser::TNewParser(QWidget* parent) : TDialogForm("TNewParser", "Add New Parser", parent) {
  setFixedSize(395, 263);
  auto label = [&](const char* name, const char* text, int y, QWidget* buddy) {
    Place(new QLabel(text), name, 12, y + 3, 150, 18)->setBuddy(buddy);
  };
  Edit1 = Place(new QLineEdit, "Edit1", 170, 10, 140, 22);
  label("Label1", "Parser &ID:", 10, Edit1);
  // Identifiers are stored upper case; the edit shows them so as typed.
  connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& t) {
    // setText moves the cursor to the end, so typing in the middle of an ID needs the position put
    // back. setText does not emit textEdited, so this handler does not call itself.
    const int at = Edit1->cursorPosition();
    Edit1->setText(t.toUpper());
    Edit1->setCursorPosition(at);
  });
  CheckBox1 = Place(new QCheckBox("&Use Shell Print"), "CheckBox1", 318, 10, 75, 22);
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { ShellPrintClick(); });
  Edit2 = Place(new QLineEdit, "Edit2", 170, 40, 215, 22);
  label("Label2", "&Description:", 40, Edit2);
  SpinEdit1 = Place(new QSpinBox, "SpinEdit1", 170, 70, 70, 22);
  // The box clamps what it is given: an entry holding 0 threads loads as 1, and OK then stores 1.
  SpinEdit1->setRange(1, 1000);
  Label3 = Place(new QLabel("&Simultaneous Threads:"), "Label3", 12, 73, 150, 18);
  Label3->setBuddy(SpinEdit1);
  SpinEdit2 = Place(new QSpinBox, "SpinEdit2", 170, 100, 70, 22);
  // The full int range lets any stored timeout, zero and negative ones included, pass through the
  // dialog unchanged.
  SpinEdit2->setRange(INT_MIN, INT_MAX);
  SpinEdit2->setValue(60);
  label("Label4", "&Thread Timeout:", 100, SpinEdit2);
  Place(new QLabel("(seconds)"), "Label5", 248, 103, 70, 18);
  Memo1 = Place(new QPlainTextEdit, "Memo1", 170, 130, 215, 86);
  label("Label6", "&Parser Data:", 130, Memo1);
  AddButton("BitBtn2", "OK", Role::Ok)->setGeometry(215, 226, 80, 28);
  AddButton("BitBtn1", "Cancel", Role::Cancel)->setGeometry(305, 226, 80, 28);
}

bool TNewParser::EditMode() const { return windowTitle() != kAddCaption; }

void TNewParser::ShellPrintClick() {
  Label3->setVisible(!CheckBox1->isChecked());
  SpinEdit1->setVisible(!CheckBox1->isChecked());
}

void TNewParser::Load(const config::TParserInfo& entry, bool editMode) {
  Edit1->setText(QString::fromStdString(entry.ParserID.Text()));
  // Validate finds the entries to change by this ID, so it must not change while editing.
  Edit1->setReadOnly(editMode);
  Edit2->setText(QString::fromStdString(entry.description));
  CheckBox1->setChecked(entry.UseStaticPrinterPool);
  SpinEdit1->setValue(entry.threads);
  SpinEdit2->setValue(entry.ParserTimeout);
  Memo1->setPlainText(QString::fromStdString(entry.data));
  // setChecked does not emit clicked, so the thread row's visibility has to be brought in line by
  // hand.
  ShellPrintClick();
}

bool TNewParser::Validate() {
  namespace text = platform::text;
  const config::ParserId id = config::ParserId(text::Trim(Edit1->text().toStdString())).Folded();
  const std::string description = text::Trim(Edit2->text().toStdString());
  const std::string data = Memo1->toPlainText().toStdString();
  if (id.empty()) return Fail(Edit1, "Please enter the \"Parser ID\"!"), false;
  if (description.empty()) return Fail(Edit2, "Please enter the \"Parser Description\"!"), false;
  // Blank data is refused only without shell print. The trimmed text serves the test alone; the
  // data is stored with its spaces and line breaks.
  if (text::Trim(data).empty() && !CheckBox1->isChecked()) return Fail(Memo1, "Please enter the \"Parser Data\"!"), false;
  if (!Table) return true;
  auto fill = [&](config::TParserInfo& p) {
    p.description = description;
    p.threads = SpinEdit1->value();
    p.ParserTimeout = SpinEdit2->value();
    p.data = data;
    p.UseStaticPrinterPool = CheckBox1->isChecked();
  };
  // Editing fills every entry with this ID but keeps its enabled flag; when none matches, the
  // dialog still closes and nothing is added.
  if (EditMode()) {
    for (config::TParserInfo& p : *Table)
      if (p.ParserID == id) fill(p);
    return true;
  }
  for (const config::TParserInfo& p : *Table)
    if (p.ParserID == id) {
      Fail(Edit1, "A parser with this ID already exists!");
      Edit1->clear();
      return false;
    }
  config::TParserInfo added;
  added.enabled = true;
  added.ParserID = id;
  fill(added);
  Table->push_back(added);
  if (List)
    AddListItemOnce(*List, QString::fromStdString(id.Text()), QString::fromStdString(description),
                    PictureIcon(ImageList::Parsers, added.UseStaticPrinterPool ? 24 : 23));
  return true;
}

bool ShowNewParser(OpenArgs& args) {
  if (!args.Job) return false;
  TNewParser form(args.Owner);
  form.Table = &args.Job->aparsers;
  form.List = args.List;
  const std::string caption = args.Caption.empty() ? kAddCaption : args.Caption;
  form.setWindowTitle(QString::fromStdString(caption));
  config::TParserInfo fresh;
  fresh.threads = 1;
  fresh.ParserTimeout = 60;
  form.Load(args.Parser ? *args.Parser : fresh, form.EditMode());
  return RunModal(form) == QDialog::Accepted;
}

}  // namespace dialogs
