#pragma once
// Which of the driven applications are installed: each detector starts its
// application through automation (a few look at the hive and the disk
// instead), keeps the version it reports and says whether it counts as
// installed. `DetectInstalledApplications` runs them all and sets the
// enabled flags of their parser kinds; saving is the caller's.
//
// Detection runs on the thread that owns the windows. A detector run with
// progress shows the detection window (the window roles put theirs in place)
// and writes its log lines in debug mode or in the service role; without
// progress nothing is shown and nothing is logged, "OpenOffice: detected"
// aside.
#include <string>
#include <utility>
#include <vector>

#include "converter/config/ParserKind.h"
#include "platform/automation.h"

namespace kernel {

// The detection window as the detectors see it.
class DetectionProgress {
public:
  virtual ~DetectionProgress() = default;
  // Lets the windows paint while an application starts.
  virtual void ProcessMessages() = 0;
  // Shows the window (not modally, above the others) when it is hidden.
  virtual void ShowIfHidden() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
};
// The window the detectors report to (null: none, as in the service role).
void SetDetectionProgress(DetectionProgress* progress);

// Seconds a detector waits for its application's server to answer.
inline constexpr int kDetectionWaitSeconds = 180;

bool DetectWord(bool showProgress);
bool DetectExcel(bool showProgress);
bool DetectPowerPoint(bool showProgress);
bool DetectPublisher(bool showProgress);
bool DetectIllustrator(bool showProgress);
bool DetectWordPerfect(bool showProgress);
bool DetectVisio(bool showProgress);
bool DetectWordPro(bool showProgress);
bool DetectLotus123(bool showProgress);
bool DetectInternetExplorer(bool showProgress);
bool DetectProject(bool showProgress);
bool DetectDesignReview(bool showProgress);
// Counts only when the viewer's path names a file.
bool DetectSnapshot(bool showProgress);
bool DetectCorelDraw(bool showProgress);
bool DetectInDesign(bool showProgress);
bool DetectSolidWorks(bool showProgress);
bool DetectAutoCAD(bool showProgress);
bool DetectOpenOffice(bool showProgress);

// The object's "Version" cut like every detector's; 0 on any error.
double ReadAutoCADVersion(platform::automation::Dispatch& object);

// Runs every detector in the installation's order and stores each result
// in its kind's enabled flag; the converter's own kinds are enabled, "XPS"
// only when one of its helper programs is there.
void DetectInstalledApplications(bool showProgress);

// The auto-detect run of the advanced settings: every detector with
// progress, in the order of the kinds' records, each kind with what it found.
using DetectorResults = std::vector<std::pair<config::ParserKind, bool>>;
DetectorResults RunAllDetectors();
// One kind's detector, by its parser ID; false for a kind without one.
bool DetectParserKind(config::ParserKind kind, bool showProgress);

}  // namespace kernel
