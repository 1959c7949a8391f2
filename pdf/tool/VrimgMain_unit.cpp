#include "pdf/tool/VrimgMain_unit.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/base/LibResources_unit.h"
#include "pdf/core/FontMap_unit.h"
#include "pdf/core/PDFTypes_unit.h"
#include "pdf/raster/BaseImage_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/Decompress_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"
#include "pdf/tool/ImageCommands_unit.h"
#include "pdf/tool/ImageTool_unit.h"
#include "pdf/tool/ImagesToPDFCommand_unit.h"
#include "pdf/tool/MergeCommand_unit.h"
#include "pdf/tool/ResizeCommand_unit.h"
#include "pdf/tool/RotateCommand_unit.h"
#include "pdf/tool/SecurityCommand_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "pdf/tool/SmallCommands_unit.h"
#include "pdf/tool/SplitCommand_unit.h"
#include "pdf/tool/StampPDF_unit.h"
#include "pdf/tool/TIFFCommands_unit.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdftool {

namespace {

// A failure is one line on standard output.
void WriteMessageLine(const std::string& message) {
  std::fputs((message + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The sibling "lib/" of a library folder named "Resource/", else the folder.
std::string ProfileFolder(const std::string& libraryPath) {
  std::string folder = platform::fs::IncludeTrailingSlash(libraryPath);
  const std::string_view resource = "/Resource/";
  if (folder.size() >= resource.size() &&
      platform::text::SameText(std::string_view(folder).substr(folder.size() - resource.size()), resource))
    folder = folder.substr(0, folder.size() - resource.size()) + "/lib/";
  return folder;
}

// Only a folder we may trust (or a missing one inside such a folder) takes
// the profiles.
bool MayWriteInto(const std::string& folder) {
  if (platform::fs::DirectoryExists(folder)) return pdfbase::CheckLibraryFolder(folder).empty();
  std::string parent = platform::fs::ExtractFilePath(platform::fs::ExcludeTrailingSlash(folder));
  return !parent.empty() && pdfbase::CheckLibraryFolder(parent).empty();
}

// The profiles next to a configured library folder. Without a configured
// (and trusted) folder they are not written next to nothing.
void SaveProfilesBesideLibrary() {
  const std::string libraryPath = pdfbase::LibraryPath();
  if (libraryPath.empty() ||
      pdfbase::GetLibraryFolder() != platform::fs::IncludeTrailingSlash(libraryPath))
    return;
  const std::string folder = ProfileFolder(libraryPath);
  if (!MayWriteInto(folder)) return;
  pdfbase::SaveLibResource("grayicc", folder + "gray.icm");
  pdfbase::SaveLibResource("rgbicc", folder + "srgb.icm");
  pdfbase::SaveLibResource("cmykicc", folder + "cmyk.icm");
}

struct TRefreshStep {
  void (*Run)();
  // The carried resources the step writes; the step is left out when one of
  // them is not part of this build.
  std::array<std::string_view, 4> Resources;
};

bool Carried(const TRefreshStep& step) {
  for (std::string_view name : step.Resources)
    if (!name.empty() && !pdfbase::FindLibResource(name)) return false;
  return true;
}

int32_t RunRefresh(const TCommandLine&) { return RefreshLibraryFiles(); }

int32_t RunIsEncrypted(const TCommandLine& args) { return IsPDFEncrypted(args.WideArgStr(2)); }

// The one shared option of the two reading commands.
std::string OpenPasswordOption(const TCommandLine& args) {
  std::string password;
  const TOptionRow shared[] = {
      {TSharedOption::OpenPassword, TOptionForm::Value, &password},
  };
  ReadSharedOptions(args, 3, shared);
  return password;
}

int32_t RunPageCount(const TCommandLine& args) {
  return CountDocumentPages(args.WideArgStr(2), OpenPasswordOption(args));
}

int32_t RunInformationReport(const TCommandLine& args) {
  TdocprobeParams info;
  return WriteInformationReport(args.WideArgStr(2), args.WideArgStr(3), OpenPasswordOption(args), info);
}

struct TCommand {
  std::string_view Code;
  int32_t (*Run)(const TCommandLine& args);
};

// Compared in this order with the whole code, case-sensitively.
constexpr std::array<TCommand, 25> kCommands = {{
    {"refresh", RunRefresh},      {"f13", RunOutsideImageTool},       {"f11", RunImagesToPDF},
    {"f0", RunImageConversion},   {"f1", RunJoinTIFFPages},           {"f1b", RunJoinExistingTIFFPages},
    {"f1m", RunMergeTIFFFiles},   {"f1s", RunSplitTIFFFile},          {"f1e", RunExtractTIFFPages},
    {"f12", RunBlankPageCommand},     {"f2n", RunRewriteInPlaceCommand},  {"f2", RunStampCommand},
    {"f8", RunStampPreview},      {"f5", RunMergeCommand},   {"f5m", RunMergeListCommand},
    {"f5s", RunSplitCommand},     {"f10", RunResizeCommand},  {"f4", RunSecurityCommand},
    {"f14", RunFillFormCommand},     {"f15", RunRotateCommand},  {"f16", RunDeletePagesCommand},
    {"f19", RunIsEncrypted},      {"f20", RunPageCount},     {"f21", RunInformationReport},
    {"f22", RunDecompressCommand},
}};

}  // namespace

int32_t RefreshLibraryFiles() {
  pdfcore::RegisterFontLayer();
  static const TRefreshStep kSteps[] = {
      {SaveProfilesBesideLibrary, {"grayicc", "rgbicc", "cmykicc"}},
      {pdfbase::EnsureOCRHelper, {}},
      {pdfbase::EnsureLibsFolder, {}},
      {pdfbase::EnsureICCProfiles, {"grayicc", "rgbicc", "cmykicc"}},
      {pdfbase::EnsureFontMap, {}},
      {pdfbase::EnsureCMaps, {"map_cns1", "map_gb1", "map_japan1", "map_korea1"}},
      {pdfbase::EnsureFontTools, {}},
      {pdfbase::EnsureStandardFonts, {"helvetica_afm", "helvetica_cff"}},
  };
  try {
    for (const TRefreshStep& step : kSteps)
      if (Carried(step)) step.Run();
  } catch (const std::exception& e) {
    WriteMessageLine(e.what());
    return -1;
  }
  return 0;
}

namespace {

// A toolkit setting given in the environment: a positive number handed to
// apply; else the default stands.
void ReadPositiveSetting(const char* name, void (*apply)(int64_t)) {
  const char* text = std::getenv(name);
  if (!text || !*text) return;
  const auto value = platform::text::TryStrToInt(text);
  if (value && *value > 0)
    apply(*value);
  else
    platform::log::Line(std::string(name) + " ignored: " + text);
}

// What every command of this process shares, set once before the first.
void PrepareProcess() {
  // A stopped run leaves no half-written output behind; a write past the
  // file-size limit fails like one on a full disk instead of killing the run.
  platform::fs::RemoveTempFilesOnTermination();
  std::signal(SIGXFSZ, SIG_IGN);
  pdfraster::SetTIFFSoftwareText(ToolkitVersionText());
  // The decoded-byte budget of one document and the bound on stamp draws.
  ReadPositiveSetting("VRIMG_DECODEDBUDGET", pdfcore::SetDocumentDecodedBudget);
  ReadPositiveSetting("VRIMG_MAXSTAMPDRAWS", SetMaxStampDraws);
  pdfraster::PageSpillMode = 0;
  pdfbase::SetLibraryPath(pdfbase::ReadLibraryPath());
}

}  // namespace

int32_t RunVrimg(const TCommandLine& args) {
  static std::once_flag prepared;
  std::call_once(prepared, PrepareProcess);
  if (args.WideArgCount() < 1) return -1;
  const std::string code = args.WideArgStr(1);
  for (const TCommand& command : kCommands)
    if (command.Code == code) return command.Run(args);
  // Doing nothing and reporting success would hide a caller's mistake.
  WriteMessageLine("Unknown function code: " + code);
  return -1;
}

}  // namespace pdftool
