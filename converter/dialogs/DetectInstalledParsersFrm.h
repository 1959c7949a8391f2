#pragma once
// The detection window: a small topmost window that shows which
// application the detectors are starting, and the auto-detect run of the
// advanced settings, which ticks that dialog's application boxes.
#include <map>
#include <string>

#include "converter/dialogs/DialogKit.h"
#include "converter/kernel/DetectInstalledParsers.h"

class QLabel;

namespace dialogs {

class TDetectParsersFrm : public TDialogForm, public kernel::DetectionProgress {
public:
  explicit TDetectParsersFrm(QWidget* parent = nullptr);
  ~TDetectParsersFrm() override;

  // The label shows the trimmed text, centred across the window.
  void SetStatusText(const std::string& text) override;
  void ProcessMessages() override;
  void ShowIfHidden() override;

  // Runs every detector with progress and closes the window; what each
  // found, by parser ID (the advanced settings tick their boxes from it).
  std::map<config::ParserKind, bool> AutoDetect();

  QLabel* Label1;
  kernel::DetectorResults DetectorResults{};
};

// Creates the window, hidden, and makes it the detectors' progress (the
// window roles call it once at their start).
void CreateDetectionWindow();

}  // namespace dialogs
