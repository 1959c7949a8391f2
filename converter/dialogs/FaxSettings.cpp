/*
 * Edits the fax options of one job through a reference to it. Each showing copies the job's values
 * into the controls, and only OK copies them back, so Cancel leaves these fields of the job as
 * they were. The cover page list is read from disk anew each time, and its first entry, "(None)",
 * also governs whether the configure button is enabled.
 */
#include "converter/dialogs/FaxSettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "converter/config/JobOptions.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/dialogs/CoverPageSettings.h"
#include "converter/dialogs/FormRows.h"
#include "platform/fs.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

std::vector<std::string> CoverPageNames() {
  // "(None)" has to stay at index 0: the form falls back to that index and treats it as no cover
  // page.
  std::vector<std::string> names{"(None)"};
  const std::string resources = config::ProgramPaths()->RES_PATH;
  if (resources.empty()) return names;
  for (const std::string& file : config::ListFiles(resources + "coverpages/", "*.cov"))
    names.push_back(platform::fs::ChangeFileExt(file, ""));
  return names;
}

TFaxSettingsFrm::TFaxSettingsFrm(config::JobOptions& job, QWidget* parent)
    : TDialogForm("TFaxSettingsFrm", "Fax Settings...", parent), FolderJob(job) {
  // The width holds the rows exactly: margin 12, caption 140, field 256, margin 12. The size must
  // be set before AddClosingButtons, which places its row from the form's height, here at 300 - 40
  // = 260.
  setFixedSize(420, 300);
  FormRows rows(this, 12, 12, 140, 256);
  Edit2 = rows.Field("Fax &Server:", new QLineEdit, "Edit2");
  Edit1 = rows.Field("Fax &Number:", new QLineEdit, "Edit1");
  TntEdit1 = rows.Field("&Recipient Name:", new QLineEdit, "TntEdit1");
  TntComboBox1 = rows.Field("&Cover Page:", new QComboBox, "TntComboBox1");
  BitBtn4 = rows.Whole(new QPushButton("C&onfigure cover page..."), "BitBtn4", 28);
  TntEdit2 = rows.Field("&TSID:", new QLineEdit, "TntEdit2");
  // The job stores the index, not the text, so the order of these items is part of the saved data:
  // "Floyd" is 3, "Bayer 8x8" is 9.
  ComboBox1 = rows.Field("&Dithering Method:",
                         NewList({"Sierra", "Burkes", "Stucki", "Floyd", "Jarvis", "Cluster 6x6", "Cluster 8x8",
                                  "Cluster 16x16", "Bayer 4x4", "Bayer 8x8"}),
                         "ComboBox1");
  AddClosingButtons(*this, {"BitBtn1", "BitBtn2", "BitBtn3", "Defaults..."}, [this] { BitBtn1Click(); },
                    [this] { BitBtn3Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  connect(TntComboBox1, &QComboBox::currentIndexChanged, this, [this] { TntComboBox1Change(); });
}

void TFaxSettingsFrm::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TFaxSettingsFrm::FormActivate() {
  TntComboBox1->clear();
  for (const std::string& name : CoverPageNames()) TntComboBox1->addItem(Q(name));
  Edit2->setText(Q(FolderJob.FaxServer));
  Edit1->setText(Q(FolderJob.FaxNumber));
  TntEdit1->setText(Q(FolderJob.RecipientName));
  TntEdit2->setText(Q(FolderJob.TSID));
  ComboBox1->setCurrentIndex(FolderJob.DitheringMethod);
  // The whole name must match, case included. A cover page no longer in the list shows as
  // "(None)", and OK then stores that.
  const int found = TntComboBox1->findText(Q(FolderJob.CoverPage), Qt::MatchFixedString | Qt::MatchCaseSensitive);
  TntComboBox1->setCurrentIndex(found >= 0 ? found : 0);
  // The signal comes only when the index changes; the direct call sets the button in either case.
  TntComboBox1Change();
}

void TFaxSettingsFrm::TntComboBox1Change() { BitBtn4->setEnabled(TntComboBox1->currentIndex() > 0); }

void TFaxSettingsFrm::BitBtn4Click() {
  TCoverPageFrm dialog(FolderJob, this);
  RunModal(dialog);
}

void TFaxSettingsFrm::BitBtn1Click() {
  FolderJob.FaxServer = S(Edit2->text());
  FolderJob.FaxNumber = S(Edit1->text());
  FolderJob.RecipientName = S(TntEdit1->text());
  // Stored by name, so no cover page is saved as the text "(None)".
  FolderJob.CoverPage = S(TntComboBox1->currentText());
  FolderJob.DocumentResolution = "204x196";
  FolderJob.TSID = S(TntEdit2->text());
  FolderJob.DitheringMethod = ComboBox1->currentIndex();
  accept();
}

// Resets the controls only; the job changes when OK follows. The server in Edit2 keeps its text.
void TFaxSettingsFrm::BitBtn3Click() {
  Edit1->clear();
  TntEdit1->clear();
  TntEdit2->clear();
  TntComboBox1->setCurrentIndex(0);
  TntComboBox1Change();
  ComboBox1->setCurrentIndex(0);
}

}  // namespace dialogs
