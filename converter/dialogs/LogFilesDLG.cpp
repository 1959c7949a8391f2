/*
 * Edits the folder and the name pattern of the log files. Showing the form loads both from the
 * program paths, and the Defaults and Browse buttons change only the fields. OK checks the folder,
 * writes both values to the registry and reloads the program paths, so this process uses them at
 * once. The form closes as accepted only if every step up to the reload has succeeded.
 */
#include "converter/dialogs/LogFilesDLG.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "converter/config/ProgramSettings.h"
#include "converter/dialogs/FormRows.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

constexpr const char* kKey = "SOFTWARE\\Varnel\\Tessaline";
// Stands in when no name is stored, and is what the Defaults button enters.
constexpr const char* kDefaultPattern = "YYYYMMDD";
}  // namespace

TLogFilesFRM::TLogFilesFRM(QWidget* parent) : TDialogForm("TLogFilesFRM", "Log files settings...", parent) {
  setFixedSize(491, 157);
  Panel1 = NewWhitePanel(*this);
  Label2 = PlaceIn(Panel1, new QLabel("Log file name:"), "Label2", 12, 14, 140, 20);
  TntEdit2 = PlaceIn(Panel1, new QLineEdit, "TntEdit2", 156, 11, 220, 24);
  Label1 = PlaceIn(Panel1, new QLabel("Log files directory:"), "Label1", 12, 50, 140, 20);
  TntEdit1 = PlaceIn(Panel1, new QLineEdit, "TntEdit1", 156, 47, 220, 24);
  Button1 = PlaceIn(Panel1, new QPushButton("Browse..."), "Button1", 384, 46, 95, 26);
  Label2->setBuddy(TntEdit2);
  Label1->setBuddy(TntEdit1);
  BitBtn1 = PlaceIn(Panel1, new QPushButton("OK"), "BitBtn1", 292, 115, 90, 30);
  BitBtn2 = PlaceIn(Panel1, new QPushButton("Cancel"), "BitBtn2", 389, 115, 90, 30);
  BitBtn3 = PlaceIn(Panel1, new QPushButton("Defaults..."), "BitBtn3", 12, 115, 110, 30);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// Loads the fields on showing, so text left over from a cancelled edit does not come back.
void TLogFilesFRM::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TLogFilesFRM::FormActivate() {
  const auto paths = config::ProgramPaths();
  TntEdit1->setText(Q(paths->LOGS_PATH));
  TntEdit2->setText(Q(paths->LOGS_NAME.empty() ? kDefaultPattern : paths->LOGS_NAME));
}

// Only fills the fields. The proposed folder goes through the same existence check on OK as a
// typed one.
void TLogFilesFRM::BitBtn3Click() {
  TntEdit1->setText(Q(platform::fs::IncludeTrailingSlash(config::ProgramPaths()->Path) + "LogFiles/"));
  TntEdit2->setText(kDefaultPattern);
}

void TLogFilesFRM::Button1Click() {
  // A cancelled choice returns no value and leaves the field as it is.
  if (const auto folder = Prompt().PickFolder("Select log files destination folder", S(TntEdit1->text())))
    TntEdit1->setText(Q(platform::fs::IncludeTrailingSlash(*folder)));
}

void TLogFilesFRM::BitBtn1Click() {
  // A folder that is not there, or settings that cannot be written, are
  // said and the dialog stays open: closing would look like success.
  const std::string typed = platform::text::Trim(S(TntEdit1->text()));
  // Blank input stays blank and is refused below. Other input gets its trailing slash, and the
  // field is set to the exact text that will be stored.
  const std::string folder = typed.empty() ? typed : platform::fs::IncludeTrailingSlash(typed);
  TntEdit1->setText(Q(folder));
  if (folder.empty() || !platform::fs::DirectoryExists(folder)) {
    Fail(TntEdit1, "The log files directory \"" + folder + "\" does not exist.");
    return;
  }
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  std::string error;
  // The name is written only after the folder was stored, and error then holds the reason of
  // whichever write failed.
  bool written = hklm.WriteString(kKey, "LOGS_PATH", folder, &error);
  const std::string pattern = S(TntEdit2->text());
  // A blank pattern is not written, so the name stored before stays in force. Trimming serves this
  // test only: the pattern itself is stored with its spaces.
  if (written && !platform::text::Trim(pattern).empty()) written = hklm.WriteString(kKey, "LOGS_NAME", pattern, &error);
  if (!written) {
    Fail(TntEdit1, "Unable to store the log file settings: " + error);
    return;
  }
  // The settings just written are this process's from now on.
  config::LoadProgramPaths();
  accept();
}

}  // namespace dialogs
