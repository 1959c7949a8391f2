#pragma once
// The fixture of the image command tests: a private folder in which vrimg
// runs with a private temporary folder, to see that nothing stays behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/tool/tests/VrimgTestSupport.h"

namespace vrimgtest {

// Fixture pictures are made by ImageMagick from fixed words (no outside input).
inline void Convert(const std::string& words) {
  ASSERT_EQ(std::system(("/usr/bin/convert " + words).c_str()), 0) << words;
}

class ImageFolderTest : public ::testing::Test {
protected:
  TempFolder folder_;
  std::string temp_ = folder_.Path("tmp");
  void SetUp() override { std::filesystem::create_directories(temp_); }
  std::string P(const std::string& name) const { return folder_.Path(name); }
  // vrimg with the arguments, run in the folder.
  RunOutcome RunHere(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    env.push_back("TMPDIR=" + temp_);
    return Vrimg(args, env, true, folder_.Root().string());
  }
  // "f11" with the arguments and the spare last word.
  RunOutcome RunF11(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), "f11");
    args.push_back("end");
    return RunHere(args, std::move(env));
  }
  void ExpectTempEmpty() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp_))
      if (e.is_regular_file()) ADD_FAILURE() << "left behind: " << e.path();
  }
};

}  // namespace vrimgtest
