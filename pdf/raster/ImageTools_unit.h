#pragma once
// The outside image tools are programs built with the toolkit, put into the
// library's tools folder on first use (pdfbase::EnsureLibsProgram).
#include <string>
#include <string_view>
#include <vector>

#include "pdf/base/Environment_unit.h"

namespace pdfraster {

inline constexpr const char* kBilevelToolName = "bilevelx.lib";
inline constexpr const char* kWaveletToolName = "wavelx.lib";
inline constexpr const char* kMetafileToolName = "metafilex.lib";

// The tool's path in GetLibsFolder(), put in place when missing or stale.
// Raises EPDFError when no built copy of the tool can be found.
inline std::string EnsureImageTool(const std::string& fileName) { return pdfbase::EnsureLibsProgram(fileName); }

// The work files of one tool run: "~" and "$" + a fresh GUID (plus the given
// extensions) in the temporary folder, removed on every way out.
struct TToolWorkFiles {
  TToolWorkFiles(std::string_view inputExtension, std::string_view outputExtension);
  ~TToolWorkFiles();
  TToolWorkFiles(const TToolWorkFiles&) = delete;
  TToolWorkFiles& operator=(const TToolWorkFiles&) = delete;
  std::string Input, Output;
};

// Runs a tool (RunProcessAndWait) and raises EPDFError naming where and the
// tool's last line when it fails (a non-zero exit code, the time limit) or
// leaves no output file: a half-written output is never taken for a result.
void RunImageTool(const std::vector<std::string>& argv, const std::string& output, const char* where);

}  // namespace pdfraster
