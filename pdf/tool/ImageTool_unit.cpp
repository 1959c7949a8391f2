#include "pdf/tool/ImageTool_unit.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/raster/ExifReader_unit.h"
#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/ImageTools_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace pdftool {

namespace {

// The default limits, in the units Debian's convert reads ("4gb" there is not
// four gigabytes, and the conversion then fails for want of disk). The
// result comes back upright and in 8-bit samples: the tool otherwise keeps
// the source's layout (5-bit colour of a 16-bit targa, a 1-bit mask beside
// 1-bit gray of an icon), which the toolkit's readers do not take.
constexpr const char* kDefaultToolOptions =
    "-limit memory 512MiB -limit map 512MiB -limit disk 4GiB -auto-orient -depth 8";
// The largest result the tool may hand back.
constexpr size_t kMaxToolOutput = size_t(2) << 30;

// Our policy for the convert program, added to the system's: no coder that
// reads further files named inside the input, fetches URLs, runs programs or
// shows windows; no "@" list files; resource limits.
constexpr const char* kImageToolPolicy = R"(<?xml version="1.0" encoding="UTF-8"?>
<policymap>
  <policy domain="resource" name="memory" value="512MiB"/>
  <policy domain="resource" name="map" value="512MiB"/>
  <policy domain="resource" name="disk" value="4GiB"/>
  <policy domain="resource" name="area" value="600MP"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="time" value="600"/>
  <policy domain="delegate" rights="none" pattern="*"/>
  <policy domain="coder" rights="none" pattern="{URL,HTTP,HTTPS,FTP,MSL,MVG,SVG,MSVG,TEXT,TXT,LABEL,CAPTION,PANGO,INLINE,EPHEMERAL,VID,SHOW,WIN,X,PLT,PS,EPS,EPI,EPSI,EPSF,PDF,PDFA,XPS,PCL,SCAN}"/>
  <policy domain="path" rights="none" pattern="@*"/>
</policymap>
)";

void WriteLine(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// ".psd" of a name, or empty when its extension is not plain letters and
// digits (the tool then tells the kind by the content).
std::string PlainExtension(const std::string& name) {
  const std::string ext = platform::fs::ExtractFileExt(platform::fs::ExtractFileName(name));
  if (ext.size() < 2 || ext.size() > 10) return {};
  for (size_t i = 1; i < ext.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(ext[i]))) return {};
  return ext;
}

// The tool's name of an Exif orientation; empty for none or upright.
std::string ToolOrientationName(uint16_t orientation) {
  static const char* const kNames[] = {"",        "",        "TopRight",    "BottomRight", "BottomLeft",
                                       "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  return orientation < std::size(kNames) ? kNames[orientation] : "";
}

// The Exif orientation of a WebP picture, which the tool reads but does not
// apply; 0 for other files.
uint16_t WebPOrientation(const std::string& input) {
  try {
    pdfraster::TFileStream file(input, pdfraster::TFileStream::fmOpenRead);
    pdfraster::TExifTagList tags;
    pdfraster::ReadWebPExifTags(file, tags);
    return pdfraster::ExifOrientation(tags);
  } catch (const std::exception&) {
    return 0;
  }
}

// The caller's options as they are, or the default line; for a WebP photo
// the default line names its orientation, so the tool turns it upright too.
std::vector<std::string> OptionWords(const std::string& options, const std::string& input) {
  const std::string trimmed = platform::text::Trim(options);
  const bool defaults = trimmed.empty() || trimmed == "end";
  const std::string text = defaults ? kDefaultToolOptions : trimmed;
  std::vector<std::string> words;
  for (const auto& word : pdfbase::SplitToArray(text, ' '))
    if (!platform::text::Trim(word).empty()) words.push_back(platform::text::Trim(word));
  const std::string orient = defaults ? ToolOrientationName(WebPOrientation(input)) : "";
  if (!orient.empty()) {
    const auto at = std::find(words.begin(), words.end(), "-auto-orient");
    words.insert(at, {"-orient", orient});
  }
  return words;
}

// What the tool wrote (the cause first, then what followed from it) on one
// line, without the names of our private folder.
std::string ToolMessages(const std::string& file, const std::string& folder) {
  std::string said = platform::fs::ReadFile(file, 64 * 1024).value_or("");
  const std::string prefix = platform::fs::IncludeTrailingSlash(folder);
  for (size_t at = said.find(prefix); at != std::string::npos; at = said.find(prefix, at)) said.erase(at, prefix.size());
  std::string all;
  for (const auto& line : pdfbase::SplitToArray(said, '\n'))
    if (!platform::text::Trim(line).empty()) all += (all.empty() ? "" : "; ") + platform::text::Trim(line);
  for (char& c : all)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return all.substr(0, 400);
}

std::string Absolute(const std::string& name) {
  return !name.empty() && name[0] == '/' ? name : pdfbase::GetCurrentFolder() + name;
}

}  // namespace

std::string GetImageToolFolder() {
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  const std::optional<std::string> folder = hklm.ReadString(kImageToolKey, kImageToolValue);
  if (!folder || platform::text::Trim(*folder).empty()) return {};
  return platform::fs::IncludeTrailingSlash(platform::text::Trim(*folder));
}

bool ConvertWithImageTool(const std::string& input, const std::string& output, const std::string& options,
                          std::string* why) {
  const std::string folder = GetImageToolFolder();
  const std::string tool = folder + "convert";
  if (folder.empty() || !platform::fs::FileExists(tool)) {
    if (why) *why = "the image add-on is not installed";
    return false;
  }
  if (!platform::fs::FileExists(input)) {
    if (why) *why = "the file does not exist";
    return false;
  }

  platform::ids::TempDir work("imagetool", pdfbase::GetTempSubfolder());
  const std::string source = work / ("in" + PlainExtension(input));
  const std::string result = work / ("out" + PlainExtension(output));
  if (!platform::fs::MakeLink(Absolute(input), source)) return false;
  if (!platform::fs::WriteFile(work / "policy.xml", kImageToolPolicy)) return false;

  std::vector<std::string> argv{tool};
  for (auto& word : OptionWords(options, input)) argv.push_back(std::move(word));
  argv.push_back(source);
  argv.push_back(result);
  namespace proc = platform::process;
  proc::StartOptions start;
  start.workFolder = work.path();
  start.extraEnvironment = {"MAGICK_CONFIGURE_PATH=" + work.path(), "MAGICK_TEMPORARY_PATH=" + work.path()};
  start.resultChannel = false;
  start.outputFile = work / "messages.txt";
  proc::WaitOptions wait;
  wait.timeLimitSeconds = pdfbase::ToolTimeLimit();
  wait.onPoll = [] { pdfbase::ProcessMessages(); };
  wait.pollIntervalMs = 200;
  const proc::Result run = proc::Run(argv, start, wait);
  if (run.outcome != proc::Outcome::kExited || run.code != 0) {
    if (why) *why = ToolMessages(start.outputFile, work.path());
    return false;
  }
  // A frame-per-file result (out-0.tif ...) is not the one file asked for.
  std::string error;
  const std::optional<std::string> data = platform::fs::ReadFile(result, kMaxToolOutput, &error);
  if (!data || data->empty()) return false;
  return platform::fs::WriteFileAtomic(output, *data, pdfraster::ImageFileOptions(), &error);
}

TTemporaryTIFF::~TTemporaryTIFF() {
  if (!Name.empty()) platform::fs::DeleteFile(Name);
}

std::string ConvertToTemporaryTIFF(const std::string& input, std::optional<TTemporaryTIFF>& converted) {
  converted.emplace(pdfbase::GetBaseTempFolder() + pdfbase::NewGUIDText() + ".tif");
  std::string why;
  if (!ConvertWithImageTool(input, converted->Name, "", &why))
    pdfbase::RaiseError("The image could not be converted by the outside image tool: " + input +
                        (why.empty() ? "" : ": " + why));
  return converted->Name;
}

std::string ConvertMDIToTIFF(const std::string& input) {
  pdfbase::EnsureOCRHelper();
  const std::string helper = pdfbase::GetLibsFolder() + "scanlector";
  // The helper is given names of single-byte characters.
  std::optional<TTemporaryTIFF> copy;
  std::string source = input;
  if (pdfbase::ContainsWideChars(input)) {
    copy.emplace(pdfbase::NewTempFileName() + ".mdi");
    std::string error;
    if (!platform::fs::CopyFile(input, copy->Name, &error)) pdfbase::RaiseNamedError(error, "ConvertMDIToTIFF");
    source = copy->Name;
  }
  const std::string target = pdfbase::NewTempFileName();
  TTemporaryTIFF tiff(target + ".tif");
  pdfraster::RunImageTool({helper, "/f", source, "/t", target, "/o"}, tiff.Name, "ConvertMDIToTIFF");
  std::string name;
  name.swap(tiff.Name);  // the caller owns it now
  return name;
}

int32_t RunOutsideImageTool(const TCommandLine& args) {
  try {
    const std::string input = args.WideArgStr(2), output = args.WideArgStr(3);
    std::string why;
    if (ConvertWithImageTool(input, output, args.WideArgStr(4), &why)) return 0;
    WriteLine("The image tool did not convert " + input + (why.empty() ? "" : ": " + why));
    return -1;
  } catch (const std::exception& e) {
    WriteLine(e.what());
    return -13;
  }
}

}  // namespace pdftool
