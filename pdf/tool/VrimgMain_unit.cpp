#include "pdf/tool/VrimgMain_unit.h"

#include <array>
#include <string_view>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/raster/BaseImage_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/SmallCommands_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

namespace {

TNotifyRecord g_notify;
TdocprobeParams g_docprobe;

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

int32_t RunRefresh() {
  RefreshLibraryFiles();
  return 0;
}

int32_t RunIsEncrypted() { return IsPDFEncrypted(WideArgStr(2)); }

int32_t RunPageCount() {
  return CountDocumentPages(WideArgStr(2), ReadPasswordOption(3, "-openpwd"));
}

int32_t RunInformationReport() {
  return WriteInformationReport(WideArgStr(2), WideArgStr(3), ReadPasswordOption(3, "-openpwd"),
                                g_docprobe);
}

struct TCommand {
  std::string_view Code;
  int32_t (*Run)();
};

// Compared in this order with the whole code, case-sensitively. Codes whose
// commands are not part of this build are not listed: like any unknown
// code they end the run with 0, doing nothing.
constexpr std::array<TCommand, 4> kCommands = {{
    {"refresh", RunRefresh},
    {"f19", RunIsEncrypted},
    {"f20", RunPageCount},
    {"f21", RunInformationReport},
}};

}  // namespace

void RefreshLibraryFiles() {
  try {
    const std::string libraryPath = pdfbase::LibraryPath();
    // Without a configured folder the files below go to the private fallback
    // folder only; the profiles are not written next to nothing.
    if (!libraryPath.empty() && pdfbase::GetLibraryFolder() == platform::fs::IncludeTrailingSlash(libraryPath)) {
      const std::string folder = ProfileFolder(libraryPath);
      if (MayWriteInto(folder)) {
        pdfbase::SaveLibResource("grayicc", folder + "gray.icm");
        pdfbase::SaveLibResource("rgbicc", folder + "srgb.icm");
        pdfbase::SaveLibResource("cmykicc", folder + "cmyk.icm");
      }
    }
    pdfbase::EnsureOCRHelper();
    pdfbase::EnsureLibsFolder();
    pdfbase::EnsureICCProfiles();
    pdfbase::EnsureFontMap();
    pdfbase::EnsureCMaps();
    pdfbase::EnsureFontTools();
    pdfbase::EnsureStandardFonts();
  } catch (const std::exception&) {
    // The first failure ends the work; the run still succeeds.
  }
}

int32_t RunVrimg(int argc, const char* const* argv) {
  SetCommandLine(argc, argv);
  pdfraster::PageSpillMode = 0;
  pdfbase::SetLibraryPath(pdfbase::ReadLibraryPath());
  g_notify.OnProgress = nullptr;
  g_notify.OnFileProgress = nullptr;
  if (WideArgCount() < 1) return -1;
  const std::string code = WideArgStr(1);
  for (const TCommand& command : kCommands)
    if (command.Code == code) return command.Run();
  return 0;
}

}  // namespace pdftool
