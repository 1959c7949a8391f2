/*
 * Edits the PDF/A settings of one job: the output intent comes from a fixed table, while the open
 * options and the document information are left to Open, which fills the other two tabs. Each show
 * loads the controls from the job through FormActivate, and BitBtn1Click stores the intent and
 * Open's pages back. The combo box is filled from the table in order, so its row number is also
 * the table index.
 */
#include "converter/dialogs/PDFAsettings.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "converter/config/JobOptions.h"
#include "converter/dialogs/FormRows.h"
#include "platform/text.h"

namespace dialogs {

// Row 0 is the default and the fallback for unknown values. Setting must be in lower case, because
// OutputIntentRow lowers the stored value before comparing. The count of 5 is repeated in the loop
// and the range checks below.
const TOutputIntent kOutputIntents[5] = {
    {"sRGB", "srgb",
     "Use this profile if your document will be viewed in a web browser or it contains images from a digital camera. "
     "\r\nConsidered the standard default color space for the Internet."},
    {"Japan Color Coated (JC200103)", "jc200103",
     "This standard specifies printing colors and provides Japan Color Standard Printing 2001, standard print color "
     "samples, for sheet-fed offset printing that correspond to actual domestic conditions using Japan Color Ink and "
     "four ISO 12647-2 compliant Japanese paper types."},
    {"Europe ISO Coated (FOGRA27)", "fogra27",
     "This standard pertains to offset commercial or four-colour continuous printing, screen frequency 60/cm (150 "
     "lpi) or 54/cm (135 lpi), with positive-acting plates or their computer-to-plate equivalent (in terms of tone "
     "values), white backing."},
    {"U.S. Web Coated (SWOP)", "swop",
     "SWOP (Specifications Web Offset Publications) printing in USA - printing process definition ANSI CGATS.6."},
    {"Gray Gamma 2.2 (GRAY)", "gray",
     "This is the default grayscale space and most common standard, including for monitors and on the Web."},
};

int OutputIntentRow(const std::string& stored) {
  // A stored "FOGRA27" is lowered to "fogra27" and gives row 2; an empty or unknown value gives
  // row 0.
  const std::string lower = platform::text::LowerCase(stored);
  for (int i = 0; i < 5; ++i)
    if (lower == kOutputIntents[i].Setting) return i;
  return 0;
}

TPDFAsettingsDLG::TPDFAsettingsDLG(config::JobOptions& job, QWidget* parent)
    : TDialogForm("TPDFAsettingsDLG", " PDF/A - Output Settings...", parent), FolderJob(job) {
  setFixedSize(480, 460);
  auto* tabs = Place(new QTabWidget, "PageControl1", 8, 8, 464, 400);
  QWidget* pages[3];
  const char* titles[] = {"Output Intent", "PDF Open Options", "PDF Info (metadata)"};
  for (int i = 0; i < 3; ++i) {
    pages[i] = new QWidget;
    pages[i]->setObjectName(QString("TabSheet%1").arg(i + 1));
    tabs->addTab(pages[i], titles[i]);
  }
  FormRows rows(pages[0], 12, 12, 120, 310);
  ComboBox1 = rows.Field("&Output Intent:", new QComboBox, "ComboBox1");
  for (const TOutputIntent& i : kOutputIntents) ComboBox1->addItem(i.Item);
  Memo1 = rows.Whole(new QPlainTextEdit, "Memo1", 150);
  Memo1->setReadOnly(true);
  Open.Build(pages[1], pages[2]);
  AddClosingButtons(*this, {"BitBtn1", "BitBtn2", "BitBtn3", "Defaults..."}, [this] { BitBtn1Click(); },
                    [this] { BitBtn3Click(); });
  // Connected only now because adding the first item already changes the current index, at a time
  // when Memo1 is not yet set.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
}

void TPDFAsettingsDLG::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TPDFAsettingsDLG::FormActivate() {
  ComboBox1->setCurrentIndex(OutputIntentRow(FolderJob.OutputIntent));
  // Called directly because setCurrentIndex emits nothing when the row is already current. On a
  // first opening with sRGB row 0 is current from the filling, and the description would stay
  // empty.
  ComboBox1Change();
  Open.Load(FolderJob);
}

void TPDFAsettingsDLG::ComboBox1Change() {
  const int row = ComboBox1->currentIndex();
  Memo1->clear();
  // With no row selected the index is -1, and row 0's description is shown instead of reading
  // outside the table.
  Memo1->setPlainText(QString::fromUtf8(kOutputIntents[row >= 0 && row < 5 ? row : 0].Description));
}

void TPDFAsettingsDLG::BitBtn1Click() {
  const int row = ComboBox1->currentIndex();
  // What is stored is the table's own spelling: a job that held "FOGRA27" gets "fogra27", and an
  // unknown value, shown as row 0, becomes "srgb".
  if (row >= 0 && row < 5) FolderJob.OutputIntent = kOutputIntents[row].Setting;
  Open.Store(FolderJob);
  accept();
}

void TPDFAsettingsDLG::BitBtn3Click() {
  // The intent is only reset on screen here; BitBtn1Click stores it.
  ComboBox1->setCurrentIndex(0);
  ComboBox1Change();
  FolderJob.EncryptPDF = false;
  Open.Defaults();
}

}  // namespace dialogs
