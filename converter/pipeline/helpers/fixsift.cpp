// fixsift: prints an XPS document to the default printer.
//
//   fixsift start -f <xps> [-detectpagesize] end
//
// The document is laid out as PostScript (each page at its own size with
// -detectpagesize, else on the default paper) and handed to the default
// print queue; fixsift returns once the print system has finished the job.
// Exit 0 printed, 2 usage, 3 not converted, 4 not printed.
#include "converter/pipeline/helpers/HelperRun.h"
#include "platform/fs.h"
#include "platform/ids.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  platform::process::TakeResultChannel();
  std::string input;
  bool detectPageSize = false, started = false, ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "start" && !started) started = true;
    else if (a == "-f" && i + 1 < argc && input.empty()) input = argv[++i];
    else if (a == "-detectpagesize") detectPageSize = true;
    else if (a == "end") ended = true;
    else {
      std::fprintf(stderr, "fixsift: unknown argument %s\n", a.c_str());
      return helpers::Finish(2);
    }
  }
  if (!started || !ended || input.empty()) {
    std::fprintf(stderr, "usage: fixsift start -f <xps> [-detectpagesize] end\n");
    return helpers::Finish(2);
  }
  std::string ps;
  try {
    ps = platform::ids::MakeTempFile(std::filesystem::current_path().string(), "fixsift.", ".ps");
  } catch (const std::exception&) {
    return helpers::Finish(3);
  }
  std::vector<std::string> convert{"xpstops"};
  if (detectPageSize) convert.push_back("--paper=match");
  convert.insert(convert.end(), {helpers::SafePath(input), ps});
  int result = helpers::RunTool(convert) == 0 && platform::fs::FileSize(ps).value_or(0) > 0 ? 0 : 3;
  if (result == 0) result = helpers::PrintAndWait(ps, std::filesystem::path(input).filename()) ? 0 : 4;
  platform::fs::DeleteFile(ps);
  return helpers::Finish(result);
}
