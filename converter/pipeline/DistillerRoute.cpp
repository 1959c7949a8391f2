/*
 * Turns a PostScript file into a PDF through the outside distiller. The document and its
 * information marks are merged into one temporary file beside the target PDF, the distiller is
 * called on that file, and the outcome becomes a result code. DistillWithAcrobat does not take
 * DistillerLock itself; its caller holds the lock across the whole call.
 */
#include "converter/pipeline/GhostParser.h"

#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"

#include <unistd.h>

#include <fstream>

namespace pipeline {

namespace automation = platform::automation;
namespace fs = platform::fs;

namespace {

// The system's error number of a file that another program holds.
constexpr int32_t kErrorSharingViolation = 32;

// The distiller reads one file: the document's header comment, then the
// document-information marks, then the rest of the document.
bool WriteDistillerInput(const std::string& postScript, const std::string& docInfo, const std::string& target) {
  std::ifstream in(postScript, std::ios::binary);
  fs::AtomicFile out(target);
  if (!in || !out.Open()) return false;
  // The last read usually comes up short and fails, but gcount still holds its bytes: 70000 bytes
  // go out as 65536 and then 4464.
  const auto copy = [&out](std::istream& from) {
    char buffer[1 << 16];
    while (from.read(buffer, sizeof buffer) || from.gcount() > 0)
      if (!out.Write(std::string_view(buffer, size_t(from.gcount())))) return false;
    return true;
  };
  std::string header;
  // Only a first line starting with % is held back to precede the marks; getline drops its line
  // end, which the next write restores.
  if (in.peek() == '%') std::getline(in, header);
  if (!header.empty() && !out.Write(header + '\n')) return false;
  if (!docInfo.empty()) {
    std::ifstream marks(docInfo, std::ios::binary);
    if (!copy(marks)) return false;
  }
  return copy(in) && out.Commit();
}

}  // namespace

platform::locks::TurnLock& DistillerLock() {
  static platform::locks::TurnLock lock;
  return lock;
}

int32_t DistillWithAcrobat(const std::string& PostScriptFile, const std::string& PdfFile,
                           const std::string& DocInfoFile, const std::string& PrologueFile,
                           const std::string& LogFile) {
  const std::string input = platform::ids::UniqueName(fs::IncludeTrailingSlash(fs::ExtractFilePath(PdfFile)), ".ps");
  const std::string distillerLog = fs::ChangeFileExt(PdfFile, ".log");
  int32_t result = -1;
  try {
    if (!WriteDistillerInput(PostScriptFile, DocInfoFile, input))
      throw automation::AutomationError("Cannot prepare the distiller's input");
    auto distiller = automation::CreateOleObject(kDistillerProgID);
    result = distiller->Call("FileToPDF", {input, PdfFile, PrologueFile}).AsInt() > 0 ? 0 : kResultDistillerFailed;
  } catch (const automation::AutomationError& e) {
    platform::log::Line(std::string(e.what()) + " " + PostScriptFile);
    // An error without a code becomes -1, since 0 would read as success.
    result = e.Code() != 0 ? e.Code() : -1;
    // A distiller stuck on another file is ended (only ever a child of ours).
    if (e.Code() == kErrorSharingViolation) config::KillProcessByNamePsapi("acrodist.exe");
  } catch (const std::exception& e) {
    platform::log::Line(std::string(e.what()) + " " + PostScriptFile);
    result = -1;
  }
  // Reached after success and failure alike, because both handlers swallow the exception, so the
  // merged input is removed in either case.
  fs::DeleteFile(input);
  if (fs::FileExists(distillerLog)) {
    if (!LogFile.empty()) fs::CopyDocument(distillerLog, LogFile);
    fs::DeleteFile(distillerLog);
  }
  return result;
}

}  // namespace pipeline
