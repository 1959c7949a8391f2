#pragma once
// The settings that follow from a job's output format or from a PDF
// settings preset.
#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"

namespace config {

// Applies the device, resolution and PDF defaults of an output format, the
// defaults a folder starts with; GIF and VRPRINT change nothing.
void SetOutputFormatDefaults(OutputFormat format, JobOptions& job);

// Applies the defaults of a job type chosen for a folder or a job: the
// format's row, then for PDF no document information from DSC comments, for
// SEND_VIA_FAX this computer as the fax server, for PDF/A compatibility level
// 2. GIF and VRPRINT change nothing. Returns 0.
int SetJobTypeDefaults(OutputFormat format, JobOptions& job);

// Applies preset 0 default, 1 screen, 2 printer, 3 prepress or 4 e-book;
// any other number changes nothing.
void ApplyPdfSettingsPreset(int preset, JobOptions& job);

}  // namespace config
