#pragma once
// A private installation for pipeline runs: a registry naming a program
// folder, a Ghostscript resource tree, a library folder with ICC profiles,
// and the toolkit as a dispatcher: the commands the toolkit has are the real
// program, the others the recording fake (which also copies source to
// destination for "f0", so that delivery can be judged).
#include "converter/config/JobOptions.h"
#include "converter/config/ProgramSettings.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pipeline_test {

using tessatest::ScopedEnv;

// Output (stdout and stderr) of a judging program, with its exit code.
inline std::string Judge(const std::vector<std::string>& argv, int* status = nullptr) {
  const tessatest::RunResult r = tessatest::Run(argv);
  if (status) *status = r.exited ? r.code : -1;
  return r.output;
}

// Two pages of text in a standard font.
inline const char* kTwoPagePs =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
    "/Helvetica findfont 24 scalefont setfont\n"
    "72 700 moveto (First page) show showpage\n"
    "72 700 moveto (Second page) show showpage\n%%EOF\n";

class PipelineInstallation : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = dir_ / "inst/";
    for (const char* sub : {"inst/modules", "tmp", "lib", "in", "out", "err", "work/job1", "gs"})
      ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    int status = 0;
    const std::string layout =
        Judge({"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/gs-resources", dir_ / "res"}, &status);
    ASSERT_EQ(status, 0) << layout;
    // The library folder's profiles, as the toolkit's refresh lays them out.
    std::string icc;
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/ghostscript"))
      if (std::filesystem::exists(e.path() / "iccprofiles/default_rgb.icc")) icc = e.path() / "iccprofiles/";
    ASSERT_FALSE(icc.empty()) << "no Ghostscript ICC profiles";
    for (const auto& [from, to] : {std::pair{"default_rgb.icc", "srgb.icm"}, std::pair{"default_cmyk.icc", "cmyk.icm"},
                                   std::pair{"default_gray.icc", "gray.icm"}})
      ASSERT_TRUE(platform::fs::CopyFile(icc + from, dir_ / "lib/" + to));
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    const std::string key = "SOFTWARE\\Varnel\\Tessaline";
    ASSERT_TRUE(hklm.WriteString(key, "Path", root_));
    ASSERT_TRUE(hklm.WriteString(key, "TEMP", dir_ / "tmp"));
    ASSERT_TRUE(hklm.WriteString(key, "RES_PATH", dir_ / "res/"));
    ASSERT_TRUE(hklm.WriteString(key, "LIB_PATH", dir_ / "lib/"));
    config::LoadProgramPaths();
    WriteToolkit("f19|f20|f21|f22|refresh");
    std::ofstream(script_) << "[*]\nenv=VRIMG_OPENPWD\nenv=VRIMG_USER\nenv=VRIMG_OWNER\n";
    Debug(false);
  }
  void TearDown() override { config::PublishSettings(config::ProgramSettingsRec{}); }

  // The toolkit of the installation: the commands named (a shell pattern such
  // as "f5|f10") run the real program, the others the recording fake.
  void WriteToolkit(const std::string& realCommands) {
    std::ofstream(root_ + "modules/vrimg")
        << "#!/bin/bash\n"
           "case \"$1\" in " + realCommands + ") exec " TESSA_VRIMG_PROGRAM " \"$@\";; esac\n"
           "if [ \"$1\" = f0 ]; then cp -- \"$2\" \"$3\"; fi\n"
           // "f5" decrypts, as the toolkit's step would, with the password it
           // is given in its environment.
           "if [ \"$1\" = f5 ] && [ -n \"$VRIMG_OPENPWD\" ]; then\n"
           "  qpdf --password=\"$VRIMG_OPENPWD\" --decrypt -- \"$2\" \"$2.plain\" && mv -- \"$2.plain\" \"$3\"\n"
           "fi\n"
           "exec -a vrimg " TESSA_FAKE_PROGRAM " \"$@\"\n";
    ASSERT_EQ(::chmod((root_ + "modules/vrimg").c_str(), 0755), 0);
  }

  void Debug(bool on) {
    config::ProgramSettingsRec s;
    s.Debug = on;
    config::PublishSettings(s);
  }

  // A document in the input folder.
  std::string Document(const std::string& name, const std::string& body) {
    const std::string path = dir_ / "in/" + name;
    std::ofstream(path, std::ios::binary) << body;
    return path;
  }
  // A two-page PDF made from the two-page PostScript.
  std::string TwoPagePdf(const std::string& name) { return PdfFromPs(name, kTwoPagePs); }
  std::string PdfFromPs(const std::string& name, const std::string& body) {
    const std::string ps = dir_ / "tmp/source.ps";
    std::ofstream(ps) << body;
    const std::string pdf = dir_ / "in/" + name;
    int status = 0;
    const std::string out = Judge({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}, &status);
    EXPECT_EQ(status, 0) << out;
    return pdf;
  }

  // A job as the parser thread hands it over.
  config::JobOptions Job(const std::string& type, const std::string& document) {
    config::JobOptions job;
    job.JobType = type;
    job.InputFile = document;
    job.DocumentFile = document;
    job.WorkFolder = dir_ / "work/job1/";
    job.OutputFolder = dir_ / "out/";
    job.ErrorFolder = dir_ / "err/";
    job.OutputBaseName = platform::fs::ChangeFileExt(platform::fs::ExtractFileName(document), "");
    job.StartTime = std::chrono::system_clock::now();
    job.ParserInfo.ParserTimeout = 120;
    job.ParserID = "PSPDF";
    job.PDFOrientation = -1;
    job.PDFCreator = "Tessaline test";
    job.FileNameSuffix = "%d";
    return job;
  }

  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "out")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string CallLog() const {
    auto t = platform::fs::ReadFile(dir_ / "calls.log", 1 << 22);
    return t ? *t : std::string();
  }
  // The recorded toolkit calls, each as its argument list.
  std::vector<std::vector<std::string>> ToolkitCalls() const {
    std::vector<std::vector<std::string>> calls;
    std::string log = CallLog();
    size_t pos = 0;
    while (pos < log.size()) {
      size_t end = log.find('\n', pos);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(pos, end - pos);
      if (line.rfind("[", 0) == 0) calls.emplace_back();
      else if (line.rfind("arg=", 0) == 0 && !calls.empty()) calls.back().push_back(line.substr(4));
      pos = end + 1;
    }
    return calls;
  }

  platform::ids::TempDir dir_{"pipeline"};
  ScopedEnv registry_{"TESSALINE_REGISTRY", dir_ / "registry"};
  std::string script_ = dir_ / "script";
  ScopedEnv scriptEnv_{"TESSAFAKE_SCRIPT", script_};
  ScopedEnv logEnv_{"TESSAFAKE_LOG", dir_ / "calls.log"};
  std::string root_;
};

// An installation whose print system (in memory) has the printer "Office"
// with A4 paper.
class OfficePrinterInstallation : public PipelineInstallation {
protected:
  void SetUp() override {
    PipelineInstallation::SetUp();
    previous_ = platform::spooler::SetCurrent(platform::spooler::MakeMemorySpooler(
        dir_ / "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
    auto spooler = platform::spooler::Current();
    ASSERT_EQ(spooler->CreatePrinter("Office", std::string(platform::spooler::kNullPort), "Varnel Converter"), 0);
    platform::spooler::DeviceChange a4;
    a4.paperSize = 9;
    ASSERT_TRUE(spooler->ChangeDeviceSettings("Office", a4));
  }
  void TearDown() override {
    platform::spooler::SetCurrent(previous_);
    PipelineInstallation::TearDown();
  }
  std::shared_ptr<platform::spooler::Spooler> previous_;
};

}  // namespace pipeline_test
