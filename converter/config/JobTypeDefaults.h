#pragma once
// The settings that follow from a job's output format or from a PDF
// settings preset.
#include <string_view>

#include "converter/config/JobOptions.h"

namespace config {

// Applies the defaults of a job type given as a ticket code ("TIF", "FAX",
// "PS" ...) or as a caption of the folder dialog's format list ("TIFF (FAX
// optimized)", "PostScript" ...), letter case ignored. Other names, "PDFA"
// among them, change nothing. Returns 0.
int SetJobTypeDefaults(std::string_view jobType, JobOptions& job);

// Applies preset 0 default, 1 screen, 2 printer, 3 prepress or 4 e-book;
// any other number changes nothing.
void ApplyPdfSettingsPreset(int preset, JobOptions& job);

}  // namespace config
