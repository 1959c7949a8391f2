// vrxps: an XPS document into PDF, with the renderer-style command line
// the converter gives it:
//
//   vrxps -sDEVICE=pdfwrite -sOutputFile=<pdf> -dBATCH -dNOPAUSE <xps>
//
// The PDF appears under its name only once it is complete. Exit 0 written,
// 2 usage, 3 the document could not be converted.
#include "converter/pipeline/helpers/HelperRun.h"
#include "platform/fs.h"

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
  const std::string part = output + ".part";
  const int rc = helpers::RunTool({"xpstopdf", helpers::SafePath(input), helpers::SafePath(part)});
  if (rc != 0 || !helpers::PlaceComplete(part, output)) {
    platform::fs::DeleteFile(part);
    std::fprintf(stderr, "vrxps: cannot convert %s\n", input.c_str());
    return helpers::Finish(3);
  }
  return helpers::Finish(0);
}
