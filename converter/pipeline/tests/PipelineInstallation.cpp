/*
 * Builds a throwaway installation in a temporary folder and offers the helpers that feed jobs into
 * it and read back what came out. SetUp lays out folders, resources and profiles, writes their
 * places to the registry and then loads the program paths, which depend on those values.
 * WriteToolkit generates a shell script that hands a command to the real program or to the
 * recording fake, whose log the call readers parse. The published settings, the current spooler
 * and the started flag outlive the fixture object, so TearDown has to put them back for the next
 * test.
 */
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "tests/support/FakeLog.h"
#include "platform/tests/cupsd_fixture.h"

#include "converter/config/ProgramSettings.h"
#include "converter/kernel/Kernel.h"
#include "platform/automation_server.h"
#include "platform/fs.h"
#include "platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace pipeline_test {

// Status is -1 when the program did not exit by itself, for example when a signal ended it, so a
// caller comparing with 0 sees a failure. A null status means the caller judges by the output
// alone.
std::string Judge(const std::vector<std::string>& argv, int* status) {
  const tessatest::RunResult r = tessatest::Run(argv);
  if (status) *status = r.exited ? r.code : -1;
  return r.output;
}

const char* const kTwoPagePs =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
    "/Helvetica findfont 24 scalefont setfont\n"
    "72 700 moveto (First page) show showpage\n"
    "72 700 moveto (Second page) show showpage\n%%EOF\n";

void PipelineInstallation::SetUp() {
  // Jobs run as in a started converter: a failure while stopped is a job
  // cut short, not a failed document.
  kernel::SetConverterStarted(true);
  // The trailing slash matters: later paths are made by plain concatenation, such as root_ +
  // "modules/vrimg".
  root_ = dir_ / "inst/";
  for (const char* sub : {"inst/modules", "tmp", "lib", "in", "out", "err", "work/job1", "gs"})
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
  int status = 0;
  const std::string layout =
      Judge({"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/gs-resources", dir_ / "res"}, &status);
  ASSERT_EQ(status, 0) << layout;
  // The library folder's profiles, as the toolkit's refresh lays them out.
  std::string icc;
  // The profiles lie below a subfolder whose name varies between systems, so the folder is
  // searched for by a file it must contain. The path kept ends in a slash, because the copy below
  // appends bare file names to it.
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/ghostscript"))
    if (std::filesystem::exists(e.path() / "iccprofiles/default_rgb.icc")) icc = e.path() / "iccprofiles/";
  ASSERT_FALSE(icc.empty()) << "no Ghostscript ICC profiles";
  for (const auto& [from, to] : {std::pair{"default_rgb.icc", "srgb.icm"}, std::pair{"default_cmyk.icc", "cmyk.icm"},
                                 std::pair{"default_gray.icc", "gray.icm"}})
    ASSERT_TRUE(platform::fs::CopyFile(icc + from, dir_ / "lib/" + to));
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  const std::string key = "SOFTWARE\\Varnel\\Tessaline";
  // The registry_ member has already pointed TESSALINE_REGISTRY into dir_ by the time SetUp runs.
  // These values must be written before LoadProgramPaths; a value changed later needs another
  // load, as LogToFiles does.
  ASSERT_TRUE(hklm.WriteString(key, "Path", root_));
  ASSERT_TRUE(hklm.WriteString(key, "TEMP", dir_ / "tmp"));
  ASSERT_TRUE(hklm.WriteString(key, "RES_PATH", dir_ / "res/"));
  ASSERT_TRUE(hklm.WriteString(key, "LIB_PATH", dir_ / "lib/"));
  config::LoadProgramPaths();
  // PDF properties are read through the built information library.
  std::string error;
  ASSERT_TRUE(platform::automation::CallLibraryRegistration(TESSA_DOCPROBELIB, false, &error)) << error;
  WriteToolkit("f19|f20|f21|f22|refresh");
  // The system's Ghostscript runs through the resident renderer, as in an
  // installation.
  ASSERT_TRUE(platform::fs::MakeLink(TESSA_GHOSTMILL_PROGRAM, root_ + "modules/ghostmill"));
  // Asks the fake to record these three variables with a call, so a test can check passwords
  // handed over by environment. The temporary stream closes at the end of the statement, so the
  // file is complete before a tool reads it.
  std::ofstream(script_) << "[*]\nenv=VRIMG_OPENPWD\nenv=VRIMG_USER\nenv=VRIMG_OWNER\n";
  Debug(false);
}

// Constructor and destructor are defined here because the header only forward-declares
// PrivateCupsd, and unique_ptr needs the complete type to destroy it.
PipelineInstallation::PipelineInstallation() = default;
PipelineInstallation::~PipelineInstallation() = default;

void PipelineInstallation::TearDown() {
  // The server is null unless the test called StartPrintServer. The previous spooler comes back
  // first, then HOME, and the server stops last, so nothing current still points at a stopped
  // server.
  if (printServer_) {
    platform::spooler::SetCurrent(printPrevious_);
    printHome_.reset();
    printServer_->Stop();
    printServer_.reset();
  }
  config::PublishSettings(config::ProgramSettingsRec{});
  kernel::SetConverterStarted(false);
}

// Returns false at the first step that fails. A server already started by then keeps running until
// TearDown stops it.
bool PipelineInstallation::StartPrintServer(bool printModule, std::string* why) {
  printServer_ = std::make_unique<platform::testing::PrivateCupsd>();
  if (!printServer_->Start(why)) return false;
  printHome_ = std::make_unique<ScopedEnv>("HOME", printServer_->Folder() + "home");
  // SetCurrent hands back the spooler it replaces, which is kept for TearDown. AddFilePrinter
  // names the same driver, so the two strings must stay equal.
  printPrevious_ = platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
      printServer_->Folder() + "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
  if (printModule && ::symlink(TESSA_VRPRINT_PROGRAM, (root_ + "modules/vrprint.lib").c_str()) != 0) {
    if (why) *why = "cannot place the print module";
    return false;
  }
  return platform::fs::ForceDirectories(printServer_->Folder() + "out");
}

std::string PipelineInstallation::PrintServerFolder() const { return printServer_ ? printServer_->Folder() : ""; }

// Needs StartPrintServer first, as the port path is built on the server's folder: "Office" gives
// out/Office.ps there. EXPECT is used because ASSERT cannot return from a function with a result.
std::string PipelineInstallation::AddFilePrinter(const std::string& name) {
  const std::string port = PrintServerFolder() + "out/" + name + ".ps";
  auto spooler = platform::spooler::Current();
  EXPECT_TRUE(spooler->AddPort(port));
  EXPECT_EQ(spooler->CreatePrinter(name, port, "Varnel Converter"), 0);
  return port;
}

// The pattern goes straight into a shell case, so it must not be empty. A matching command is
// replaced by the real program through exec and never reaches the lines below. Other commands may
// first do a small piece of work, such as the copy for f0, and then still end in the fake, so they
// are recorded too.
void PipelineInstallation::WriteToolkit(const std::string& realCommands) {
  std::ofstream(root_ + "modules/vrimg")
      << "#!/bin/bash\n"
         "case \"$1\" in " + realCommands + ") exec " TESSA_VRIMG_PROGRAM " \"$@\";; esac\n"
         "if [ \"$1\" = f0 ]; then cp -- \"$2\" \"$3\"; fi\n"
         "if [ \"$1\" = f1b ]; then echo joined > \"$3\"; fi\n"
         // "f5" decrypts, as the toolkit's step would, with the password it
         // is given in its environment.
         "if [ \"$1\" = f5 ] && [ -n \"$VRIMG_OPENPWD\" ]; then\n"
         "  qpdf --password=\"$VRIMG_OPENPWD\" --decrypt -- \"$2\" \"$2.plain\" && mv -- \"$2.plain\" \"$3\"\n"
         "fi\n"
         "exec -a vrimg " TESSA_FAKE_PROGRAM " \"$@\"\n";
  ASSERT_EQ(::chmod((root_ + "modules/vrimg").c_str(), 0755), 0);
}

// Publishes a whole new record, so other settings return to their defaults; a call after
// LogToFiles discards its CreateLogFiles.
void PipelineInstallation::Debug(bool on) {
  config::ProgramSettingsRec s;
  s.Debug = on;
  config::PublishSettings(s);
}

void PipelineInstallation::LogToFiles() {
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "LOGS_PATH", dir_ / "logs/"));
  config::LoadProgramPaths();
  config::ProgramSettingsRec s;
  s.CreateLogFiles = true;
  config::PublishSettings(s);
}
// Joins the files of the folder into one text; empty while no logs folder exists.
std::string PipelineInstallation::LogText() const {
  std::string all;
  if (platform::fs::DirectoryExists(dir_ / "logs/"))
    for (const std::string& n : tessatest::FolderEntries(dir_ / "logs/"))
      all += tessatest::ReadWholeFile(dir_ / "logs/" + n);
  return all;
}

std::string PipelineInstallation::Document(const std::string& name, const std::string& body) {
  const std::string path = dir_ / "in/" + name;
  std::ofstream(path, std::ios::binary) << body;
  return path;
}
// The PostScript source is the same tmp file on each call and is overwritten, while the PDF keeps
// its own name in the input folder.
std::string PipelineInstallation::PdfFromPs(const std::string& name, const std::string& body) {
  const std::string ps = dir_ / "tmp/source.ps";
  std::ofstream(ps) << body;
  const std::string pdf = dir_ / "in/" + name;
  int status = 0;
  const std::string out = Judge({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}, &status);
  EXPECT_EQ(status, 0) << out;
  return pdf;
}

config::JobOptions PipelineInstallation::Job(const std::string& type, const std::string& document) {
  config::JobOptions job;
  job.JobType = type;
  job.InputFile = document;
  job.DocumentFile = document;
  job.WorkFolder = dir_ / "work/job1/";
  job.OutputFolder = dir_ / "out/";
  job.ErrorFolder = dir_ / "err/";
  // "in/report.doc" gives the base name "report".
  job.OutputBaseName = platform::fs::ChangeFileExt(platform::fs::ExtractFileName(document), "");
  // Together with the 120-second timeout this sets the job's time budget; a test moves StartTime
  // back to use it up.
  job.StartTime = std::chrono::system_clock::now();
  job.ParserInfo.ParserTimeout = 120;
  job.ParserID = config::ParserId("PSPDF");
  job.PDFOrientation = -1;
  job.PDFCreator = "Tessaline test";
  job.FileNameSuffix = "%d";
  return job;
}

// Sorted because directory_iterator promises no order. Subfolders are listed by name but not
// entered.
std::vector<std::string> PipelineInstallation::OutputNames() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "out")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
// An absent log reads as empty text, which means that no fake has run yet.
std::string PipelineInstallation::CallLog() const {
  auto t = platform::fs::ReadFile(dir_ / "calls.log", 1 << 22);
  return t ? *t : std::string();
}
std::vector<std::vector<std::string>> PipelineInstallation::ToolkitCalls() const {
  std::vector<std::vector<std::string>> calls;
  for (tessatest::FakeCall& call : tessatest::ParseFakeLog(CallLog())) calls.push_back(std::move(call.args));
  return calls;
}

void OfficePrinterInstallation::SetUp() {
  PipelineInstallation::SetUp();
  // The base SetUp leaves the spooler alone, so previous_ holds the one in force before this test,
  // and TearDown restores it before the base cleans up.
  previous_ = platform::spooler::SetCurrent(platform::spooler::MakeMemorySpooler(
      dir_ / "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
  auto spooler = platform::spooler::Current();
  ASSERT_EQ(spooler->CreatePrinter("Office", std::string(platform::spooler::kNullPort), "Varnel Converter"), 0);
  platform::spooler::DeviceChange a4;
  a4.paperSize = 9;
  ASSERT_TRUE(spooler->ChangeDeviceSettings("Office", a4));
}
void OfficePrinterInstallation::TearDown() {
  platform::spooler::SetCurrent(previous_);
  PipelineInstallation::TearDown();
}
}  // namespace pipeline_test
