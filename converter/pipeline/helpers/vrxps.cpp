// vrxps: an XPS document into PDF, with the renderer-style command line
// the converter gives it:
//
//   vrxps -sDEVICE=pdfwrite -sOutputFile=<pdf> -dBATCH -dNOPAUSE <xps>
//
// The PDF appears under its name only once it is complete. Exit 0 written,
// 2 usage, 3 the document could not be converted.
#include "converter/pipeline/helpers/HelperRun.h"
#include "platform/fs.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  platform::process::TakeResultChannel();
  std::string output, input, device;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("-sOutputFile=", 0) == 0) output = a.substr(13);
    else if (a.rfind("-sDEVICE=", 0) == 0) device = a.substr(9);
    else if (a == "-dBATCH" || a == "-dNOPAUSE") continue;
    else if (input.empty() && !a.empty() && a[0] != '-') input = a;
    else {
      std::fprintf(stderr, "vrxps: unknown argument %s\n", a.c_str());
      return helpers::Finish(2);
    }
  }
  if (device != "pdfwrite" || output.empty() || input.empty()) {
    std::fprintf(stderr, "usage: vrxps -sDEVICE=pdfwrite -sOutputFile=<pdf> -dBATCH -dNOPAUSE <xps>\n");
    return helpers::Finish(2);
  }
  // The tool writes the atomic file's temporary file, by its name; a
  // non-empty result then takes the PDF's name, never replacing a file there.
  platform::fs::WriteOptions options;
  options.document = true;
  platform::fs::AtomicFile pdf(output, options);
  struct stat written {};
  bool existed = false;
  bool placed = pdf.Open() && !pdf.TempPath().empty();
  placed = placed && helpers::RunTool({"xpstopdf", helpers::SafePath(input), helpers::SafePath(pdf.TempPath())}) == 0;
  placed = placed && ::fstat(pdf.Descriptor(), &written) == 0 && written.st_size > 0 && pdf.CommitNoReplace(&existed);
  if (!placed) {
    std::fprintf(stderr, "vrxps: cannot convert %s\n", input.c_str());
    return helpers::Finish(3);
  }
  return helpers::Finish(0);
}
