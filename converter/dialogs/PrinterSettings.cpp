/*
 * Edits a job's printing options, held by reference. Showing the form loads the engine and
 * threading controls and copies colours and shrink choice into members, because those two are
 * edited in a second dialog. OK writes all four values back together. The printer's own properties
 * are reached by name and bypass these values.
 */
#include "converter/dialogs/PrinterSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "converter/config/JobOptions.h"
#include "converter/config/PrinterUtils.h"
#include "converter/dialogs/FormRows.h"
#include "converter/dialogs/VRBitmap.h"

namespace dialogs {

// An empty printer name falls back to the job's UsePrinter. The name is settled once here, so
// later changes to the job do not alter which printer gets configured.
TPrinterSettingsFrm::TPrinterSettingsFrm(config::JobOptions& job, const std::string& printer, QWidget* parent)
    : TDialogForm("TPrinterSettingsFrm", "Printer Settings...", parent),
      FolderJob(job),
      printer_(printer.empty() ? job.UsePrinter : printer) {
  setFixedSize(400, 200);
  FormRows rows(this, 12, 12, 100, 180);
  CheckBox1 = rows.Whole(new QCheckBox("Enable multi-threaded printing"), "CheckBox1");
  ComboBox1 = rows.Field("Print engine:", NewList({"Native App (if possible)", "Varnel Bitmap Engine"}), "ComboBox1");
  BitBtn5 = Place(new QPushButton("settings..."), "BitBtn5", 300, 40, 88, 26);
  auto* configure = Place(new QPushButton("Configure Printer Settings..."), "BitBtn3", 12, 90, 250, 28);
  AddClosingButtons(*this, {"BitBtn2", "BitBtn1", "BitBtn4", "&Defaults..."}, [this] { BitBtn2Click(); },
                    [this] { BitBtn4Click(); });
  connect(configure, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
}

void TPrinterSettingsFrm::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TPrinterSettingsFrm::FormActivate() {
  CheckBox1->setChecked(FolderJob.MultiThreadedPrinting);
  ComboBox1->setCurrentIndex(FolderJob.PrintEngine);
  // The combo box signals only a changed index, so the button state is set by hand for the case
  // where the stored engine is already the current one.
  ComboBox1Change();
  Colors = FolderJob.PrintColors;
  Shrink = FolderJob.ShrinkToFit;
}

// Only index 0, the native engine, has no bitmap settings to open.
void TPrinterSettingsFrm::ComboBox1Change() { BitBtn5->setEnabled(ComboBox1->currentIndex() != 0); }

void TPrinterSettingsFrm::BitBtn3Click() {
  // A returned text is a reason to show the user; an empty one means there is nothing to report.
  const std::string why =
      config::ShowPrinterProperties(printer_, [](const std::string& address) { return Prompt().OpenAddress(address); });
  if (!why.empty()) Prompt().Message(MessageKind::Information, "Printer Settings", why);
}

void TPrinterSettingsFrm::BitBtn5Click() {
  // The dialog gets the members instead of the job, so cancelling this form also drops what was
  // chosen there.
  TVRBitmapFRM dialog(Colors, Shrink, this);
  RunModal(dialog);
}

void TPrinterSettingsFrm::BitBtn2Click() {
  FolderJob.MultiThreadedPrinting = CheckBox1->isChecked();
  FolderJob.PrintEngine = ComboBox1->currentIndex();
  FolderJob.PrintColors = Colors;
  FolderJob.ShrinkToFit = Shrink;
  accept();
}

void TPrinterSettingsFrm::BitBtn4Click() {
  ComboBox1->setCurrentIndex(0);
  ComboBox1Change();
  CheckBox1->setChecked(false);
  // These two have no control on this form, so the defaults must reset them directly.
  Colors = 0;
  Shrink = true;
}

}  // namespace dialogs
