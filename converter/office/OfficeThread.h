#pragma once
// What the Word, Excel, PowerPoint and Publisher threads share beyond the
// skeleton: the application's version (one per application for the whole
// process, kept in the program settings), the creator text it gives, the
// time limit of every automation call, the work copy of the document, the
// paper forms made for its page size and the common ending.
#include "converter/config/ProgramSettings.h"
#include "converter/office/AppParserThread.h"

#include <memory>
#include <string>
#include <vector>

namespace office {

// The application's major version, 0 while unknown: the Version value of its
// settings section.
double OfficeVersion(config::AppKind app);
// Keeps a found version: the settings take it in one locked update (only
// while still unknown) and are saved.
void StoreOfficeVersion(config::AppKind app, double version);
using config::MajorVersion;
// "Microsoft Word 2003" (11), "... 2007" (12), "... 2010" (14), otherwise
// "Microsoft Word v" and the major version.
std::string OfficeCreatorText(const std::string& product, double version);

// The object a member answers (throws when it answers none).
std::shared_ptr<platform::automation::Dispatch> ObjectOf(platform::automation::Dispatch& parent, const char* member);

class TOfficeThread : public TAppParserThread {
public:
  using DispatchPtr = std::shared_ptr<platform::automation::Dispatch>;
  // The application prints on the converter's own printer for "VRPRINT",
  // else on the job's printer, until a private printer replaces it.
  TOfficeThread(config::JobOptions job, config::ParserKind kind);

  double Version() const { return OfficeVersion(app_); }
  // The paper forms made for the document's page size, upright and turned.
  std::string FormName, FormNameRotated;

protected:
  // The point by which every automation call of the job must have answered.
  platform::automation::Clock::time_point JobDeadline() const;
  // Reads the version once per process: the first of the classes that can
  // be created is asked (waiting for it up to 180 s), then quit when `quit`.
  // Runs before the job has started, under a deadline of the job's whole
  // limit. A failure reaches the caller only when `failureEnds`.
  void ProbeVersion(const std::vector<const char*>& progIDs, bool quit, bool failureEnds);
  // The application, waited for up to 180 s (within the job's time) when
  // `wait`. Throws what the creation throws.
  DispatchPtr CreateApplication(const char* progID, bool wait);
  // Reads and keeps the application's version while it is unknown.
  void ReadVersion(platform::automation::Dispatch& app);
  // When the dispatcher made no work copy, the document is copied into the
  // work folder (under extension `ext` when given) and used from there.
  void CopyInputIntoWorkFolder(const std::string& ext = {});
  // A document of extension `ext` (".doc") that is really a zip package is
  // given the extension `zipExt` (".docx").
  void RenameZipPackage(const char* ext, const char* zipExt);
  // The line of a native export: the target printer for "VRPRINT" jobs.
  void LogConverting() const;
  // A form of the page size (points) on PrinterName, shorter side first
  // when `upright`; under the paper-form lock. Empty when none was made.
  std::string MakeForm(double width, double height, bool upright);
  // Deletes the forms made for the job, under the paper-form lock.
  void DeleteForms();
  // The ending: the job's output file goes to the pipeline when it exists
  // (not for "PRINTER"); a stopped job ends 259; the private printer goes.
  void EndJob(kernel::RenderInput inputType);
  // PDF for the native export of version 12 or later, else PostScript.
  kernel::RenderInput OutputType(bool nativeExport) const {
    return Version() >= 12 && nativeExport ? kernel::RenderInput::PDF : kernel::RenderInput::PS;
  }
  bool PdfTarget() const { return config::IsPdfFormat(Format()); }
  // Waits so long, or until the job is to stop.
  void Wait(int milliseconds) const;
  // A new file name in the work folder with that extension.
  std::string WorkFile(const char* ext) const;

private:
  config::AppKind app_;
};

}  // namespace office
