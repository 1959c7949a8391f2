#include "converter/dialogs/DetectInstalledParsersFrm.h"

#include <map>

#include "converter/dialogs/AdvSettings.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>

#include "platform/text.h"

namespace dialogs {

namespace {
TDetectParsersFrm* detectionWindow = nullptr;
}  // namespace

const char* const kDetectorBoxNames[kernel::kDetectorCount] = {
    "MSWord",  "MSPowerPoint", "MSExcel",  "MSPublisher", "Illustrator", "Wordperfect",
    "MSVisio", "WordPro",      "Lotus123", "MSIE",        "MSProject",   "TrueView",
    "MSSnapshot", "CorelDraw", "inDesign", "SolidWorks",  "AutoCAD",     "OpenOffice"};

TDetectParsersFrm::TDetectParsersFrm(QWidget* parent)
    : TDialogForm("TDetectParsersFrm", "Detecting Installed Parsers...", parent) {
  setModal(false);
  // Above the other windows, yet never taking the focus from the user.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(384, 78);
  Label1 = Place(new QLabel("Label1"), "Label1", 0, 0, 0, 0);
  Label1->adjustSize();
  Label1->move((width() - Label1->width()) / 2, (height() - Label1->height()) / 2);
}

TDetectParsersFrm::~TDetectParsersFrm() {
  if (detectionWindow == this) {
    kernel::SetDetectionProgress(nullptr);
    detectionWindow = nullptr;
  }
}

void TDetectParsersFrm::SetStatusText(const std::string& text) {
  Label1->setText(QString::fromStdString(platform::text::Trim(text)));
  Label1->adjustSize();
  Label1->move((width() - Label1->width()) / 2, Label1->y());
}

void TDetectParsersFrm::ProcessMessages() { QCoreApplication::processEvents(); }

void TDetectParsersFrm::ShowIfHidden() {
  if (!isVisible()) show();
}

void TDetectParsersFrm::AutoDetect(QWidget& advancedSettings) {
  ProcessMessages();
  DetectorResults = kernel::RunAllDetectors();
  for (int i = 0; i < kernel::kDetectorCount; ++i)
    if (auto* box = Control<QAbstractButton>(advancedSettings, kDetectorBoxNames[i]))
      box->setChecked(DetectorResults[size_t(i)]);
  hide();
}

void CreateDetectionWindow() {
  if (detectionWindow) return;
  detectionWindow = &ProcessForm<TDetectParsersFrm>();
  kernel::SetDetectionProgress(detectionWindow);
  // The advanced settings' auto-detect and their check of a kind ticked
  // anew run the detectors with this window as their progress.
  SetParserDetection({[] {
                        TDetectParsersFrm& window = *detectionWindow;
                        window.ProcessMessages();
                        window.DetectorResults = kernel::RunAllDetectors();
                        window.hide();
                        std::map<std::string, bool> found;
                        for (int i = 0; i < kernel::kDetectorCount; ++i)
                          found[kernel::DetectorParserID(i)] = window.DetectorResults[size_t(i)];
                        return found;
                      },
                      [](const std::string& parserID) { return kernel::DetectParserKind(parserID, true); },
                      [] { detectionWindow->hide(); }});
}

TDetectParsersFrm* DetectionWindow() { return detectionWindow; }

}  // namespace dialogs
