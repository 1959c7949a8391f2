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
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {
class PrivateCupsd;
}

namespace pipeline_test {

using tessatest::ScopedEnv;

// Output (stdout and stderr) of a judging program, with its exit code.
std::string Judge(const std::vector<std::string>& argv, int* status = nullptr);

// Two pages of text in a standard font.
extern const char* const kTwoPagePs;

class PipelineInstallation : public ::testing::Test {
protected:
  PipelineInstallation();
  ~PipelineInstallation() override;
  void SetUp() override;
  void TearDown() override;

  // A private print server as the installation's print system for this
  // test (HOME in its folder), with the print module in modules/ when
  // asked; TearDown puts the previous print system back and stops it.
  bool StartPrintServer(bool printModule, std::string* why);
  std::string PrintServerFolder() const;
  // A printer whose port is the file <server folder>out/<name>.ps; that path.
  std::string AddFilePrinter(const std::string& name);

  // The toolkit of the installation: the commands named (a shell pattern such
  // as "f5|f10") run the real program, the others the recording fake.
  void WriteToolkit(const std::string& realCommands);
  void Debug(bool on);

  // Log lines go to files in logs/, where LogText reads them.
  void LogToFiles();
  std::string LogText() const;

  // A document in the input folder.
  std::string Document(const std::string& name, const std::string& body);
  // A two-page PDF made from the two-page PostScript.
  std::string TwoPagePdf(const std::string& name) { return PdfFromPs(name, kTwoPagePs); }
  std::string PdfFromPs(const std::string& name, const std::string& body);

  // A job as the parser thread hands it over.
  config::JobOptions Job(const std::string& type, const std::string& document);

  std::vector<std::string> OutputNames() const;
  std::string CallLog() const;
  // The recorded toolkit calls, each as its argument list.
  std::vector<std::vector<std::string>> ToolkitCalls() const;

  platform::ids::TempDir dir_{"pipeline"};
  ScopedEnv registry_{"TESSALINE_REGISTRY", dir_ / "registry"};
  std::string script_ = dir_ / "script";
  ScopedEnv scriptEnv_{"TESSAFAKE_SCRIPT", script_};
  ScopedEnv logEnv_{"TESSAFAKE_LOG", dir_ / "calls.log"};
  std::string root_;

private:
  std::unique_ptr<platform::testing::PrivateCupsd> printServer_;
  std::unique_ptr<ScopedEnv> printHome_;
  std::shared_ptr<platform::spooler::Spooler> printPrevious_;
};

// An installation whose print system (in memory) has the printer "Office"
// with A4 paper.
class OfficePrinterInstallation : public PipelineInstallation {
protected:
  void SetUp() override;
  void TearDown() override;
  std::shared_ptr<platform::spooler::Spooler> previous_;
};

}  // namespace pipeline_test
