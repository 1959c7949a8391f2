#include "pdf/tool/TIFFCommands_unit.h"

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/ImageCommands_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using namespace pdfraster;

namespace {

// Page files of "f1b" are looked for up to this number.
constexpr int kMaxPageFiles = 99999;

// Runs body; any error ends the command with its one message line (and the
// reason on standard error).
int32_t RunWithMessage(const char* message, const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::fputs((std::string(message) + "\n").c_str(), stdout);
    std::fflush(stdout);
    return -1;
  }
}

std::string PageFileName(const std::string& pattern, int n) {
  std::string name = pattern;
  const size_t at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(n));
  return name;
}

// Position 3 when it is there; else (or when it begins with "-") fallback.
std::string OutputOr(const TCommandLine& args, const std::string& fallback, bool onlyWhenGiven) {
  std::string output = onlyWhenGiven ? ImageOutputArgument(args) : platform::text::Trim(args.WideArgStr(3));
  if (output.empty() || output[0] == '-') output = fallback;
  return output;
}

// A page number, trimmed; 1 for text that is no number.
TOption PageOption(std::string_view word, int32_t& target) {
  return Valued({word}, TValueForm::Integer,
                [&target](const std::string& value) { target = IntegerValue(platform::text::Trim(value), 1); })
      .Named("PAGE");
}

void LoadTIFF(TTIFFImage& image, const std::string& name) {
  // A missing file is an error here, never an empty page.
  if (!platform::fs::FileExists(name)) pdfbase::RaiseNamedError("The file does not exist: " + name, "LoadTIFF");
  image.LoadFromFile(name);
  if (image.Pixels.empty() && image.SpillFileName.empty()) pdfbase::RaiseError(kInvalidTIFFText);
}

// "f1" and "f1b": page files are deleted only once the joined file is
// written, so a failure loses nothing; a page file that is the output
// itself is kept.
int32_t JoinPages(const TCommandLine& args, int32_t lastPage, bool stopAtMissing) {
  PageSpillMode = 0;
  return RunWithMessage("Error converting image !!!", [&] {
    const std::string pattern = CompleteFileName(args.WideArgStr(2));
    const std::string output = CompleteFileName(OutputOr(args, platform::fs::ChangeFileExt(pattern, ".tif"), true));
    // Without "%d" every page would name the same file.
    if (pattern.find("%d") == std::string::npos) lastPage = 1;
    std::vector<std::string> joined{PageFileName(pattern, 1)};
    TTIFFImage image;
    LoadTIFF(image, joined[0]);
    const uint16_t compression = JoinedCompression(image.Properties.Compression, false);
    for (int n = 2; n <= lastPage; ++n) {
      const std::string name = PageFileName(pattern, n);
      if (stopAtMissing && !platform::fs::FileExists(name)) break;
      TTIFFImage page;
      LoadTIFF(page, name);
      image.AddPages(page);
      joined.push_back(name);
    }
    image.SaveToFile(output, compression);
    for (const std::string& name : joined)
      if (name != output) platform::fs::DeleteFile(name);
  });
}

}  // namespace

uint16_t JoinedCompression(uint32_t firstPageCompression, bool merge) {
  switch (firstPageCompression) {
    case icCCITTG4: return 4;
    case icCCITTG3:
    case icCCITTG3_2D:
    case icCCITTRLE:
    case icCCITTRLEW: return merge ? 3 : 5;
    default: return 5;
  }
}

std::vector<std::string> SplitTIFFList(const std::string& list) {
  std::vector<std::string> names;
  std::string current;
  for (size_t i = 0; i < list.size();) {
    if (i + 5 <= list.size() && platform::text::SameText(std::string_view(list).substr(i, 5), ".tif+")) {
      names.push_back(current + list.substr(i, 4));  // the name keeps its own letter case
      current.clear();
      i += 5;
    } else {
      current += list[i++];
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

TOptionTable JoinTIFFPagesOptions(TTIFFPagesCommandLine& line) {
  TOptionTable table;
  table.Add(PageOption("-p", line.Count));
  return table;
}

TOptionTable ExtractTIFFPagesOptions(TTIFFPagesCommandLine& line) {
  TOptionTable table;
  table.Add(PageOption("-pf", line.First)).Add(PageOption("-pt", line.Last));
  return table;
}

int32_t RunJoinTIFFPages(const TCommandLine& args) {
  TTIFFPagesCommandLine line;
  ReadOptions(args, JoinTIFFPagesOptions(line));
  return JoinPages(args, line.Count, false);
}

int32_t RunJoinExistingTIFFPages(const TCommandLine& args) { return JoinPages(args, kMaxPageFiles, true); }

int32_t RunMergeTIFFFiles(const TCommandLine& args) {
  PageSpillMode = 0;
  return RunWithMessage("Error merging images !!!", [&args] {
    const std::string list = CompleteFileName(args.WideArgStr(2));
    const std::vector<std::string> names = SplitTIFFList(list);
    if (names.empty()) return;
    const std::string output = CompleteFileName(OutputOr(args, platform::fs::ChangeFileExt(list, ".tif"), false));
    TTIFFImage image;
    LoadTIFF(image, names[0]);
    const uint16_t compression = JoinedCompression(image.Properties.Compression, true);
    for (size_t i = 1; i < names.size(); ++i) {
      TTIFFImage next;
      LoadTIFF(next, names[i]);
      image.AddPages(next);
    }
    image.SaveToFile(output, compression);
  });
}

int32_t RunSplitTIFFFile(const TCommandLine& args) {
  // The file is read once; its pages wait in spill files, not in memory.
  PageSpillMode = 1;
  return RunWithMessage("Error splitting images !!!", [&args] {
    const std::string input = CompleteFileName(args.WideArgStr(2));
    // Without an output folder the pages go beside the input.
    std::string folder = OutputOr(args, platform::fs::ExtractFilePath(input), false);
    folder = platform::fs::IncludeTrailingSlash(CompleteFileName(platform::fs::IncludeTrailingSlash(folder)));
    std::string error;
    if (!platform::fs::ForceDirectories(folder, 0755, &error)) pdfbase::RaiseNamedError(error, "f1s");
    TTIFFImage image;
    LoadTIFF(image, input);
    const std::string stem = platform::fs::ChangeFileExt(platform::fs::ExtractFileName(input), "");
    for (int n = 1; n <= image.GetPageCount(); ++n) {
      auto page = image.GetPage(n);
      SaveImageToFile(*page, folder + stem + "-" + std::to_string(n) + ".tif", "tif", "auto", ImageCommandCms());
    }
  });
}

int32_t RunExtractTIFFPages(const TCommandLine& args) {
  PageSpillMode = 1;
  TTIFFPagesCommandLine line;
  ReadOptions(args, ExtractTIFFPagesOptions(line));
  const int32_t first = line.First, last = line.Last;
  return RunWithMessage("Error extracting images !!!", [&] {
    const std::string input = CompleteFileName(args.WideArgStr(2));
    const std::string output = CompleteFileName(OutputOr(args, input, false));
    TTIFFImage target;
    {
      TTIFFImage source;
      LoadTIFF(source, input);
      for (int p = std::max(first, 1); p <= std::min(last, source.GetPageCount()); ++p)
        target.AddPages(*source.GetPage(p));
    }
    // An output without pages would replace the input with nothing.
    if (target.Pixels.empty() && target.SpillFileName.empty())
      pdfbase::RaiseNamedError("No page lies in " + std::to_string(first) + " to " + std::to_string(last) + ".",
                               "f1e");
    SaveImageToFile(target, output, "tif", "auto", ImageCommandCms());
  });
}

}  // namespace pdftool
