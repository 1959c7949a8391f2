#pragma once
// The outside compression and signing tools that may rework a finished PDF:
// their argument lists, built from the job's settings, and the step that runs
// them on a finished result before it is named.
#include "converter/config/Addins.h"
#include "converter/config/JobOptions.h"
#include "converter/config/UtilsProcess.h"

#include <cstdint>
#include <string>

namespace pipeline {

// The program names looked for in the tool folders of the program paths.
inline constexpr const char* kShrinkwellProgram = "shrinkcli";
inline constexpr const char* kSealmarkProgram = "sealcli";

// The tools' arguments, the PDF's path first. Secret values stand in the
// list; only config::CommandLineText may show it, and the run hands them to
// the tool in its environment instead (the tool's name upper-cased, "_" and
// the option: "SHRINKCLI_OWNER", "SEALCLI_CERTPWD").
config::TWordList ShrinkwellArguments(const std::string& pdf, const config::JobOptions& job,
                                      const config::TCompressSettings& settings);
config::TWordList SealmarkArguments(const std::string& pdf, const config::JobOptions& job,
                                    const config::TSignSettings& settings);

// Runs the first enabled compression add-in's tool, then the first enabled
// signing add-in's tool, on pdf: the job's finished result, still in its
// work folder, which they rewrite in place. 0 when there was nothing to do
// or all went well; otherwise the failing tool's code, logged (the second
// tool does not run after a failure): 259 when no second of the job's limit
// is left, -1 when the tool is not installed. The caller names the file as
// the result only after 0, so a failing tool never touches an earlier
// result of that name.
int32_t PostProcessPdf(const std::string& pdf, const config::JobOptions& job);

}  // namespace pipeline
