/*
 * Offers the stamp variables in a list and appends the chosen one to the text being edited in the
 * stamp editor. The lines serve both as display text and as data: InsertSelected cuts the variable
 * out of the row's own text, so there is no second table to keep in step. The dialog writes
 * straight into the editor's controls through a reference, so the editor must outlive it.
 */
#include "converter/dialogs/StampVariables.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "converter/dialogs/StampEditor.h"

namespace dialogs {

const std::vector<std::string>& StampVariableLines() {
  // A description must not contain a percent sign, because InsertSelected takes everything up to
  // the last one in the line as the variable. The empty lines only separate groups, but they are
  // rows like the others.
  static const std::vector<std::string> lines = {
      "%PAGE% - current page number",
      "%PAGES% - total number of pages",
      "",
      "%FILENAME% - file name",
      "%FNAME% - file name",
      "",
      "%WEEKDAY% - full weekday name",
      "%WEEKDAY_SHORT% - abbreviated weekday name",
      "%DAY% - day of the month",
      "%DAY_YEAR% - day of the year (1-366)",
      "%MONTH% - month (1-12)",
      "%MONTHNAME% - full month name",
      "%MONTHNAME_SHORT% - abbreviated month name",
      "%YEAR% - year with century",
      "%YEAR_SHORT% - year without century",
      "",
      "%HOUR% - hour (01-12)",
      "%HOURS% - hours (00-23)",
      "%MINUTES% - minutes (00-59)",
      "%SECONDS% - seconds (00-59)",
      "%AMPM% - AM or PM",
      "",
      "%DATE% - short date",
      "%TIME% - long time",
      "%DATETIME% - date and time",
      "",
      "%AUTHOR% - document author",
      "%TITLE% - document title",
      "%SUBJECT% - document subject",
      "%KEYWORDS% - document keywords",
      "",
      "%BATES% - Bates number (6 digits)",
      "%BATES#START=1#DIGITS=6% - Bates number with its first number and digits",
      "",
      "%N% - new line (TextBox stamp only)",
  };
  return lines;
}

TForm14::TForm14(TForm10& editor, QWidget* parent)
    : TDialogForm("TForm14", "Insert Variable", parent), editor_(editor) {
  setFixedSize(420, 330);
  ListBox1 = Place(new QListWidget, "ListBox1", 8, 8, 404, 276);
  for (const std::string& line : StampVariableLines()) ListBox1->addItem(QString::fromStdString(line));
  Button1 = AddButton("Button1", "Insert", Role::None);
  Button1->setGeometry(236, 294, 84, 26);
  Button1->setEnabled(false);
  AddButton("Button2", "Close", Role::Cancel)->setGeometry(328, 294, 84, 26);
  // The row is -1 while nothing is current, which keeps Insert disabled.
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) { Button1->setEnabled(row >= 0); });
  connect(Button1, &QPushButton::clicked, this, [this] { InsertSelected(); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { InsertSelected(); });
}

void TForm14::InsertSelected() {
  const QListWidgetItem* item = ListBox1->currentItem();
  if (!item) return;
  const QString entry = item->text();
  // For "%DAY% - day of the month" the last percent sign is at 4, so the first 5 characters,
  // "%DAY%", are taken. A separator row has none: -1 + 1 gives 0 characters, and nothing is added.
  const QString variable = entry.left(entry.lastIndexOf('%') + 1);
  // The tab index is compared with a stamp kind, so the editor's pages must stay in the order of
  // those numbers. Any other page gets the variable in TntEdit1.
  if (editor_.PageControl1->currentIndex() == config::kStampTextBox) {
    QPlainTextEdit* memo = editor_.TntMemo1;
    // insertPlainText writes at the caret and replaces a selection; moving to the end first drops
    // the selection and makes this an append.
    memo->moveCursor(QTextCursor::End);
    memo->insertPlainText(variable);
    memo->moveCursor(QTextCursor::End);
    memo->setFocus();
  } else {
    QLineEdit* edit = editor_.TntEdit1;
    edit->setText(edit->text() + variable);
    edit->setCursorPosition(int(edit->text().size()));
    edit->setFocus();
  }
  accept();
}

}  // namespace dialogs
