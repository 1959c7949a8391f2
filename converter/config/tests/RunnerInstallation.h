#pragma once
// A private installation for tests that start programs: a registry naming a
// program folder and a work folder in a temporary folder, and the recording
// fake installed under the names of the modules folder's helper programs.
#include "converter/config/ProgramSettings.h"
#include "tests/support/FakeLog.h"
#include "tests/support/TestSupport.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace runner_test {

using tessatest::ScopedEnv;

class RunnerInstallation : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = dir_ / "inst/";
    modules_ = root_ + "modules/";
    ASSERT_TRUE(platform::fs::ForceDirectories(modules_));
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "tmp"));
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "Path", root_));
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "TEMP", dir_ / "tmp"));
    config::LoadProgramPaths();
  }

  // Installs the recording fake as modules/<name>.
  void InstallFake(const std::string& name) {
    ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, (modules_ + name).c_str()), 0);
  }
  void Install(const std::string& program, const std::string& name) {
    ASSERT_EQ(::symlink(program.c_str(), (modules_ + name).c_str()), 0);
  }
  // Writes the fake's script; every call is recorded in log().
  void Script(const std::string& text) {
    std::ofstream(script_) << text;
  }
  std::string log() const { return dir_ / "calls.log"; }
  std::string LogText() const {
    auto t = platform::fs::ReadFile(log(), 1 << 20);
    return t ? *t : std::string();
  }
  // The arguments of every recorded call, in order.
  std::vector<std::string> Args() const {
    std::vector<std::string> out;
    for (const tessatest::FakeCall& call : tessatest::ParseFakeLog(LogText()))
      out.insert(out.end(), call.args.begin(), call.args.end());
    return out;
  }

  platform::ids::TempDir dir_{"runners"};
  ScopedEnv registry_{"TESSALINE_REGISTRY", dir_ / "registry"};
  std::string script_ = dir_ / "script";
  ScopedEnv scriptEnv_{"TESSAFAKE_SCRIPT", script_};
  ScopedEnv logEnv_{"TESSAFAKE_LOG", dir_ / "calls.log"};
  std::string root_;
  std::string modules_;
};

}  // namespace runner_test
