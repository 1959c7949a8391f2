/*
 * Builds a small fixed-size box showing the program title with its version and a web address that
 * behaves like a link. The address is a plain label, so the constructor makes the form its event
 * filter, and the filter turns pointer and button events into underlining and opening. The openers
 * registered at the end build a fresh form on the stack per call and report whether it was
 * accepted.
 */
#include "converter/dialogs/About.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "converter/dialogs/FormRows.h"
#include "converter/dialogs/LogFilesDLG.h"
#include "converter/kernel/Kernel.h"

namespace dialogs {

TAboutForm::TAboutForm(QWidget* parent) : TPaintedForm("TAboutForm", "  About Tessaline", parent) {
  setWindowFlag(Qt::Tool);
  setFixedSize(340, 150);
  // The scheme's background shows as a frame around the white panel.
  Panel1 = NewWhitePanel(*this, 8);
  Label1 = PlaceIn(Panel1, new QLabel("Varnel Tessaline"), "Label1", 16, 16, 290, 22);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->setText(Label1->text() + " v" + QString::fromStdString(kernel::ProgramVersion));
  Label2 = PlaceIn(Panel1, new QLabel(kernel::kMakerWebAddress), "Label2", 16, 46, 290, 20);
  Label2->setStyleSheet("color: blue;");
  Label2->setCursor(Qt::PointingHandCursor);
  Label2->installEventFilter(this);
  BitBtn1 = PlaceIn(Panel1, new QPushButton("OK"), "BitBtn1", Panel1->width() - 102, Panel1->height() - 40, 90, 30);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// The events are only observed here: the base class still decides whether they are consumed, so
// the label keeps its normal handling.
bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label2) {
    if (event->type() == QEvent::Enter) Label2MouseEnter();
    if (event->type() == QEvent::Leave) Label2MouseLeave();
    if (event->type() == QEvent::MouseButtonRelease) Label2Click();
  }
  return TPaintedForm::eventFilter(watched, event);
}

// The label's text is itself the address opened, so changing the caption changes the target.
void TAboutForm::Label2Click() { Prompt().OpenAddress(Label2->text().toStdString()); }

void TAboutForm::Label2MouseEnter() {
  QFont f = Label2->font();
  f.setUnderline(true);
  Label2->setFont(f);
}

void TAboutForm::Label2MouseLeave() {
  QFont f = Label2->font();
  f.setUnderline(false);
  Label2->setFont(f);
}

void RegisterInfoDialogs() {
  RegisterOpener("TLogFilesFRM", [](OpenArgs& args) {
    TLogFilesFRM form(args.Owner);
    return RunModal(form) == QDialog::Accepted;
  });
  RegisterOpener("TAboutForm", [](OpenArgs& args) {
    TAboutForm form(args.Owner);
    return RunModal(form) == QDialog::Accepted;
  });
}

}  // namespace dialogs
