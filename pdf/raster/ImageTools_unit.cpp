/*
 * Gives each run of an outside image tool its pair of temporary files and turns a failed run into
 * a raised error.
 */
#include "pdf/raster/ImageTools_unit.h"

#include <unistd.h>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/raster/ColorConversion_unit.h"
#include "platform/fs.h"

namespace pdfraster {

TToolWorkFiles::TToolWorkFiles(std::string_view inputExtension, std::string_view outputExtension) {
  // One GUID serves both names, so the two files of a run can be matched.
  const std::string guid = pdfbase::NewGUIDText(), temp = pdfbase::GetTempSubfolder();
  Input = temp + "~" + guid + std::string(inputExtension);
  Output = temp + "$" + guid + std::string(outputExtension);
}

// The results are ignored: a file that was never written is no error.
TToolWorkFiles::~TToolWorkFiles() {
  ::unlink(Input.c_str());
  ::unlink(Output.c_str());
}

void RunImageTool(const std::vector<std::string>& argv, const std::string& output, const char* where) {
  std::string said;
  const int32_t code = pdfbase::RunProcessAndWait(argv, nullptr, &said);
  // The tool's own words say why; the code alone does not.
  if (code != 0)
    pdfbase::RaiseNamedError("The tool " + argv.at(0) + " failed with exit code " + std::to_string(code) +
                                 (said.empty() ? std::string(".") : ": " + said),
                             where);
  // A tool can end with code 0 and still write nothing, so success needs both tests.
  if (!platform::fs::FileExists(output))
    pdfbase::RaiseNamedError("The tool " + argv[0] + " wrote no output.", where);
}

}  // namespace pdfraster
