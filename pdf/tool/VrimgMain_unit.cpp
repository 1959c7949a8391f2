#include "pdf/tool/VrimgMain_unit.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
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
#include "pdf/tool/CommandOptions_unit.h"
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

struct TCommand {
  TCommandSyntax Syntax;
  int32_t (*Run)(const TCommandLine& args);
  // The options it declares; none when nil.
  std::vector<TOptionSpec> (*Options)() = nullptr;
};

// Compared in this order with the whole code, case-sensitively. The options
// of the commands with fixed positions only begin behind them.
constexpr std::array<TCommand, 25> kCommands = {{
    {{"refresh", "", "write the library's missing data files", 2}, RunRefresh},
    {{"f13", "INPUT OUTPUT TOOLOPTIONS", "convert an image through the outside image tool", 5}, RunOutsideImageTool},
    {{"f11", "INPUT[(PAGES)] OUTPUT", "images (or, with -ocr, a PDF) to a PDF"}, RunImagesToPDF,
     SpecsOf<TImagesToPDFOptions, ImagesToPDFOptions>},
    {{"f0", "INPUT OUTPUT", "convert an image"}, RunImageConversion,
     SpecsOf<TConversionSettings, ConversionOptions>},
    {{"f1", "PATTERN OUTPUT", "join the numbered TIFF pages 1 to -p"}, RunJoinTIFFPages,
     SpecsOf<TTIFFPagesCommandLine, JoinTIFFPagesOptions>},
    {{"f1b", "PATTERN OUTPUT", "join the numbered TIFF pages up to the first missing one"},
     RunJoinExistingTIFFPages},
    {{"f1m", "LIST OUTPUT", "merge TIFF files joined by \"+\""}, RunMergeTIFFFiles},
    {{"f1s", "INPUT FOLDER", "split a TIFF into page files"}, RunSplitTIFFFile},
    {{"f1e", "INPUT OUTPUT", "extract TIFF pages -pf to -pt"}, RunExtractTIFFPages,
     SpecsOf<TTIFFPagesCommandLine, ExtractTIFFPagesOptions>},
    {{"f12", "OUTPUT WIDTH HEIGHT", "write a PDF of one blank page", 5}, RunBlankPageCommand},
    {{"f2n", "PDF", "rewrite a PDF in place"}, RunRewriteInPlaceCommand,
     SpecsOf<TRewriteCommandLine, RewriteInPlaceOptions>},
    {{"f2", "INPUT OUTPUT", "stamp a PDF"}, RunStampCommand, SpecsOf<TStampCommandLine, StampOptions>},
    {{"f8", "INPUT OUTPUT SCRIPT", "preview a stamp script", 5}, RunStampPreview},
    {{"f5", "INPUT OUTPUT", "rewrite a PDF through the merge"}, RunMergeCommand,
     SpecsOf<TMergeCommandLine, MergeOptions>},
    {{"f5m", "LIST OUTPUT", "merge PDFs joined by \"+\""}, RunMergeListCommand,
     SpecsOf<TMergeCommandLine, MergeListOptions>},
    {{"f5s", "INPUT OUTPUT", "split a PDF into pieces"}, RunSplitCommand, SpecsOf<TSPLITparams, SplitOptions>},
    {{"f10", "INPUT OUTPUT", "resize the pages of a PDF"}, RunResizeCommand, SpecsOf<TResizeParams, ResizeOptions>},
    {{"f4", "INPUT OUTPUT", "encrypt a PDF"}, RunSecurityCommand, SpecsOf<TSecurityCommandLine, SecurityOptions>},
    {{"f14", "INPUT OUTPUT DATA", "fill the form of a PDF", 5}, RunFillFormCommand},
    {{"f15", "INPUT OUTPUT", "rotate the pages of a PDF"}, RunRotateCommand,
     SpecsOf<TRotateCommandLine, RotateOptions>},
    {{"f16", "INPUT OUTPUT", "delete pages -fpage to -lpage of a PDF"}, RunDeletePagesCommand,
     SpecsOf<TMergeCommandLine, DeletePagesOptions>},
    {{"f19", "INPUT", "tell whether a PDF is encrypted (1)"}, RunIsEncrypted},
    {{"f20", "INPUT", "count the pages of a PDF or TIFF"}, RunPageCountCommand,
     SpecsOf<TReadCommandLine, OpenPasswordOptions>},
    {{"f21", "INPUT REPORT", "write the information report of a PDF", 4}, RunInformationReportCommand,
     SpecsOf<TReadCommandLine, OpenPasswordOptions>},
    {{"f22", "INPUT OUTPUT", "decompress a PDF", 4}, RunDecompressCommand,
     SpecsOf<TDECOMPRESSparams, DecompressOptions>},
}};

const TCommand* FindCommand(std::string_view code) {
  for (const TCommand& command : kCommands)
    if (command.Syntax.Code == code) return &command;
  return nullptr;
}

std::vector<TOptionSpec> OptionsOf(const TCommand& command) {
  return command.Options ? command.Options() : std::vector<TOptionSpec>();
}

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

std::string CommandUsage(std::string_view code) {
  if (const TCommand* command = FindCommand(code)) return UsageText(command->Syntax, OptionsOf(*command));
  std::string text;
  for (const TCommand& c : kCommands) text += UsageLine(c.Syntax, c.Options != nullptr);
  return text + "\"vrimg CODE\" alone lists the options of CODE.\n";
}

std::vector<std::string_view> CommandCodes() {
  std::vector<std::string_view> codes;
  for (const TCommand& c : kCommands) codes.push_back(c.Syntax.Code);
  return codes;
}

std::vector<TOptionSpec> DeclaredOptions(std::string_view code) {
  const TCommand* command = FindCommand(code);
  return command ? OptionsOf(*command) : std::vector<TOptionSpec>();
}

int32_t RunVrimg(const TCommandLine& args) {
  static std::once_flag prepared;
  std::call_once(prepared, PrepareProcess);
  const TCommand* command = FindCommand(args.WideArgStr(1));
  if (args.WideArgCount() < 1) {
    // A person who typed the code alone (or nothing) reads what it takes.
    std::fputs(CommandUsage(args.WideArgStr(1)).c_str(), stderr);
    return -1;
  }
  if (!command) {
    // Doing nothing and reporting success would hide a caller's mistake.
    WriteMessageLine("Unknown function code: " + args.WideArgStr(1));
    std::fputs(CommandUsage({}).c_str(), stderr);
    return -1;
  }
  WarnUnknownOptions(args, command->Syntax, OptionsOf(*command), std::cerr);
  return command->Run(args);
}

}  // namespace pdftool
