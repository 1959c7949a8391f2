// The folder editor's "Output Settings..." opens the real output forms on
// its working copy, with its format entry and its printer.
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "converter/config/PrinterUtils.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/OutputDialogs.h"
#include "converter/dialogs/tests/DialogsFixture.h"

namespace dialogs {
namespace {

class FolderOutput : public dialogstest::Installation {};

TEST_F(FolderOutput, OutputSettingsButtonOpensTheFormOfTheFormat) {
  RegisterOutputDialogs();
  TAddFolderForm f(&port);
  f.PrepareNew();
  f.show();
  // Fax mode comes from the format entry: only the fax widths are offered.
  f.OutputFormatBox->setCurrentIndex(f.OutputFormatBox->findText("TIFF (FAX optimized)"));
  f.OutputFormatBoxChange();
  scripts.On("TTiffDLG", [](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), " TIFF (FAX optimized) - Output Settings...");
    Control<QComboBox>(d, "ComboBox6")->setCurrentIndex(2);
    Control<QPushButton>(d, "OkBtn")->click();
  });
  f.BitBtn3->click();
  EXPECT_EQ(f.FolderJob.ImageDevice, "tiffg4");
  EXPECT_EQ(f.FolderJob.DocumentPaperSize, "2482x");
  EXPECT_FALSE(f.FolderJob.UseCIEColor);

  // The printer form's page of the print system is that of the printer the
  // editor's list shows.
  f.OutputFormatBox->setCurrentIndex(f.OutputFormatBox->findText("PRINTER"));
  f.OutputFormatBoxChange();
  const std::string printer = f.PrinterBox->currentText().toStdString();
  prompter.Calls.clear();
  scripts.On("TPrinterSettingsFrm", [](QDialog& d) {
    Control<QPushButton>(d, "BitBtn3")->click();
    d.reject();
  });
  f.BitBtn3->click();
  std::vector<std::string> opened;
  for (const auto& call : prompter.Calls)
    if (call.what == "OpenAddress") opened.push_back(call.text);
  if (config::PrinterExists(printer)) {
    ASSERT_EQ(opened.size(), 1u) << printer;
    EXPECT_NE(opened[0].find("http://localhost:631/printers/"), std::string::npos);
  } else {
    EXPECT_TRUE(opened.empty()) << printer;
  }
  f.hide();
}

}  // namespace
}  // namespace dialogs
