#pragma once
// The outside image tools are programs built with the toolkit. The library's
// tools folder is chosen at run time, so a tool is copied there on first use:
// from beside the running program (an installation keeps them together) or,
// failing that, from the build tree the toolkit was built in. A copy that
// differs from its source in size or age is replaced.
#include <string>

namespace pdfraster {

inline constexpr const char* kBilevelToolName = "bilevelx.lib";
inline constexpr const char* kWaveletToolName = "wavelx.lib";

// The tool's path in GetLibsFolder(), put in place when missing or stale.
// Raises EPDFError when no built copy of the tool can be found.
std::string EnsureImageTool(const std::string& fileName);

}  // namespace pdfraster
