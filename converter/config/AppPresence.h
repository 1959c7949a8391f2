#pragma once
// Which parser kinds this installation can serve. The built-in parser list and
// association table of a new folder depend on it. The document kinds the
// converter handles itself are marked present at start; the application kinds
// take their values from the program settings when those are loaded.
#include <functional>
#include <memory>
#include <string_view>

namespace config {

struct ApplicationPresence {
  // Handled by the converter itself.
  bool PSPDF = false;
  bool ImageOCR = false;  // "IMAGE/OCR"
  bool Email = false;
  bool RtfTxt = false;
  // Driven applications.
  bool Word = false;
  bool Excel = false;
  bool PowerPoint = false;
  bool Publisher = false;
  bool Illustrator = false;
  bool WordPerfect = false;
  bool HTML = false;
  bool MSProject = false;
  bool DesignReview = false;
  bool SolidWorks = false;
  bool Snapshot = false;
  bool CorelDraw = false;
  bool InDesign = false;
  bool AutoCAD = false;
  bool Lotus123 = false;
  bool OpenOffice = false;
  bool Visio = false;
  bool WordPro = false;

  // By parser identifier, ignoring letter case ("WORD", "image/ocr"). Kinds
  // without a flag (such as "XPS" or a custom parser) are never present.
  bool IsPresent(std::string_view parserID) const;
  // Returns false when the identifier has no flag.
  bool SetPresent(std::string_view parserID, bool present);
};

// The installation's flags, an immutable snapshot (all false before the
// start-up sets them); a change is published whole.
std::shared_ptr<const ApplicationPresence> AppPresence();
void PublishAppPresence(ApplicationPresence presence);
// Copies the current flags, lets change edit the copy and publishes it.
void UpdateAppPresence(const std::function<void(ApplicationPresence&)>& change);

}  // namespace config
