/*
 * Shows the progress of the parser detectors in one shared window and offers the auto-detect run
 * to the advanced settings. Creating the window registers it as the detectors' progress target and
 * hands over the callbacks that start a run, check one kind and hide the window. During a run the
 * detectors report back through the progress methods.
 */
#include "converter/dialogs/DetectInstalledParsersFrm.h"

#include <map>

#include "converter/dialogs/AdvSettings.h"

#include <QCoreApplication>
#include <QLabel>

#include "platform/text.h"

namespace dialogs {

namespace {
TDetectParsersFrm* detectionWindow = nullptr;
}  // namespace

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
  // Only the registered window withdraws itself, so that the detectors do not keep a pointer to a
  // destroyed one.
  if (detectionWindow == this) {
    kernel::SetDetectionProgress(nullptr);
    detectionWindow = nullptr;
  }
}

void TDetectParsersFrm::SetStatusText(const std::string& text) {
  Label1->setText(QString::fromStdString(platform::text::Trim(text)));
  Label1->adjustSize();
  // Only the horizontal place is worked out anew; the height set in the constructor stays.
  Label1->move((width() - Label1->width()) / 2, Label1->y());
}

void TDetectParsersFrm::ProcessMessages() { QCoreApplication::processEvents(); }

void TDetectParsersFrm::ShowIfHidden() {
  if (!isVisible()) show();
}

std::map<config::ParserKind, bool> TDetectParsersFrm::AutoDetect() {
  ProcessMessages();
  DetectorResults = kernel::RunAllDetectors();
  hide();
  return {DetectorResults.begin(), DetectorResults.end()};
}

void CreateDetectionWindow() {
  // A second call changes nothing, so one window stays registered.
  if (detectionWindow) return;
  detectionWindow = &ProcessForm<TDetectParsersFrm>();
  kernel::SetDetectionProgress(detectionWindow);
  // The advanced settings' auto-detect and their check of a kind ticked
  // anew run the detectors with this window as their progress.
  SetParserDetection({[] { return detectionWindow->AutoDetect(); },
                      [](config::ParserKind kind) { return kernel::DetectParserKind(kind, true); },
                      [] { detectionWindow->hide(); }});
}

}  // namespace dialogs
