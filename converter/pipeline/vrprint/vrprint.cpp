// The print module: renders a PDF or PostScript file with the Ghostscript and
// switches it is given into PostScript and hands that to a print queue,
// waiting until the queue has taken it.
//
//   vrprint.lib -aaa -mono|-grey|-colour -ghostscript <gs> [-option <switch>]...
//               [-s<NAME>=<value>]... -printer <printer name> <file>
//
// Each -option word and each -s switch is handed to Ghostscript as one
// argument.
//
// Exit status: 0 printed, 1 wrong command line, 2 rendering failed, 3 the
// print system refused or did not finish the job.
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spooler.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLimit = 600;

int Usage() {
  std::fprintf(stderr, "usage: vrprint.lib -aaa -mono|-grey|-colour -ghostscript <gs> [-option <switch>]... "
                       "[-s<NAME>=<value>]... -printer <name> <file>\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::process::TakeResultChannel();
  std::string gs = "gs", printer, file, colour = "-colour";
  std::vector<std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "-aaa") continue;
    if (a == "-mono" || a == "-grey" || a == "-colour") colour = a;
    else if (a == "-ghostscript") { if (!value(gs)) return Usage(); }
    else if (a == "-option") { std::string o; if (!value(o)) return Usage(); options.push_back(o); }
    else if (a == "-printer") { if (!value(printer)) return Usage(); }
    else if (a.rfind("-s", 0) == 0 && a.find('=') != std::string::npos) options.push_back(a);
    else if (!a.empty() && a[0] != '-' && file.empty()) file = a;
    else return Usage();
  }
  if (printer.empty() || file.empty() || !platform::fs::FileExists(file)) return Usage();

  char cwd[4096];
  const std::string folder = platform::fs::IncludeTrailingSlash(getcwd(cwd, sizeof cwd) ? cwd : "/tmp");
  const std::string ps = platform::fs::ChangeFileExt(file, "") + ".print.ps";
  std::vector<std::string> words{gs};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ps2write"});
  if (colour != "-colour") words.insert(words.end(), {"-sColorConversionStrategy=Gray", "-dProcessColorModel=/DeviceGray"});
  words.insert(words.end(), {"-sOutputFile=" + ps, file});
  platform::process::StartOptions start;
  start.resultChannel = false;
  start.extraEnvironment = {"TMPDIR=" + folder};
  platform::process::WaitOptions wait;
  wait.timeLimitSeconds = kLimit;
  const auto r = platform::process::Run(words, start, wait);
  if (r.outcome != platform::process::Outcome::kExited || r.code != 0) {
    platform::fs::DeleteFile(ps);
    platform::process::ExitWithResult(2);
  }
  std::string why;
  const bool printed =
      platform::spooler::PrintFileAndWait(printer, ps, platform::fs::ExtractFileName(file), kLimit, &why);
  platform::fs::DeleteFile(ps);
  if (!printed) std::fprintf(stderr, "vrprint: %s\n", why.c_str());
  platform::process::ExitWithResult(printed ? 0 : 3);
}
