#pragma once
// The small PostScript files that carry a PDF job's settings into the
// renderer: the document-information pdfmark file, the prologue with the
// distiller and page-device parameters, and the PDF/A output-intent
// definition. Each text is built by a pure function (so its bytes can be
// checked) and written by WriteSideFile; every line ends with CR LF.
#include "converter/config/JobOptions.h"

#include <chrono>
#include <string>
#include <string_view>

namespace pipeline {

// The ICC registry address written after "/RegistryName (".
inline constexpr std::string_view kIccRegistryAddress = "http://www.color.org";

// Destination of an open magnification code: "/Fit", "/XYZ null null 1.25" ...
std::string OpenMagnificationDest(int32_t value);

// DOCINFO and DOCVIEW marks of the job at the given moment.
std::string BuildDocInfoText(const config::JobOptions& job, std::string_view producer,
                             std::chrono::system_clock::time_point now);

// "1.2" to "1.7" for CompatibilityLevel codes (1.5 for an unknown code).
std::string CompatibilityLevelText(int32_t level);

// Prologue of the "PDF" target. distiller: the PostScript goes through the
// outside distiller, which also gets the colour-model lines.
std::string BuildPdfPrologueText(const config::JobOptions& job, bool distiller);

// The profile a PDF/A job embeds, as OutputIntent chooses it.
struct OutputIntentChoice {
  std::string profile;     // path of the ICC profile
  std::string components;  // "1", "3" or "4"
  std::string identifier;  // "sRGB", "SWOP", "GRAY", "JC200103", "FOGRA27", "custom"
  int32_t colorModel = -1; // ProcessColorModel to set, -1: unchanged
  std::string colorLines;  // prologue lines of the colour model (CR LF each)
};
// libFolder: the library folder with "/" (the gray/srgb/cmyk profiles of the
// toolkit's "refresh"). A file named by OutputIntent counts only when it
// carries the ICC signature "acsp".
OutputIntentChoice ChooseOutputIntent(std::string_view outputIntent, const std::string& libFolder);

// Prologue of the "PDFA" target.
std::string BuildPdfaPrologueText(const config::JobOptions& job, const OutputIntentChoice& intent,
                                  bool distiller);
// The output-intent definition file.
std::string BuildOutputIntentText(const OutputIntentChoice& intent);

// Writes a side file; false (the file then missing) on any failure.
bool WriteSideFile(const std::string& path, std::string_view text);

}  // namespace pipeline
