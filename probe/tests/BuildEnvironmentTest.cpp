// The colour record and the missing-tool installer that both builds of the
// information object hand to the toolkit layers they carry.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "pdf/base/Environment_unit.h"
#include "pdf/raster/BaseImage_unit.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/registry.h"
#include "probe/BuildEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

using pdfraster::TBytes;
using pdfraster::TCMSRecord;
using Conversion = TBytes (*)(const TBytes&, int, int, const TCMSRecord&);

// The record with the caller's switch on and off: this build gives both the
// same answers.
std::vector<TCMSRecord> BothSwitches() {
  // Only off has the switch changed; on keeps the value that a new record starts with. Callers
  // rely on both results and their order: the first comes from on, the second from off.
  TCMSRecord on, off;
  off.UseColorManagement = false;
  return {probe::ProbeColorRecord(on), probe::ProbeColorRecord(off)};
}

// Carried profiles land in a private library folder of the test.
class ProbeColors : public ::testing::Test {
protected:
  // cache_ takes its value from dir_.path(), so dir_ has to be declared first. Members are
  // destroyed in reverse order, so cache_ ends while the folder still exists.
  platform::ids::TempDir dir_{"probecms"};
  tessatest::ScopedEnv cache_{"XDG_CACHE_HOME", dir_.path()};
};

// Six exact byte results, each checked with both records, so a conversion that began to follow the
// switch would fail on one of the two.
TEST_F(ProbeColors, FormulaConversionsIgnoreTheSwitch) {
  struct Case {
    const char* name;
    Conversion convert;
    TBytes in;
    int width;
    TBytes out;
  };
  // Each row is one line of pixels with its full expected output. Gray 0 puts 255 in the fourth
  // CMYK byte and gray 255 leaves no ink, so {0, 255} gives {0, 0, 0, 255, 0, 0, 0, 0}. Red gives
  // 76, since 0.299 of 255 is 76.2.
  const Case cases[] = {
      {"gray8 to CMYK8", pdfraster::GrayToCMYK, {0, 255}, 2, {0, 0, 0, 255, 0, 0, 0, 0}},
      {"white RGB to gray", pdfraster::RGBToGray, {255, 255, 255}, 1, {255}},
      {"red RGB to gray", pdfraster::RGBToGray, {255, 0, 0}, 1, {76}},
      {"black CMYK to RGB", pdfraster::CMYKToRGB, {0, 0, 0, 255}, 1, {0, 0, 0}},
      {"no ink CMYK to RGB", pdfraster::CMYKToRGB, {0, 0, 0, 0}, 1, {255, 255, 255}},
      {"cyan CMYK to RGB", pdfraster::CMYKToRGB, {255, 0, 0, 0}, 1, {0, 255, 255}},
  };
  for (const Case& c : cases)
    for (const TCMSRecord& record : BothSwitches())
      EXPECT_EQ(c.convert(c.in, c.width, 1, record), c.out) << c.name;
}

// The conversions without a formula go through the carried default
// profiles: real pixels, never a blank picture.
TEST_F(ProbeColors, ProfileConversionsKeepTheCarriedProfiles) {
  struct Case {
    const char* name;
    Conversion convert;
    size_t in, out;  // bytes per pixel
  };
  // Sizes follow from channels times sample bytes: RGB16 is 3 x 2 = 6 and CMYK16 is 4 x 2 = 8. A
  // wrong size here makes either the input buffer or the expected output length wrong.
  const Case cases[] = {
      {"gray16 to RGB16", pdfraster::Gray16ToRGB16, 2, 6},  {"gray16 to gray8", pdfraster::Gray16ToGray8, 2, 1},
      {"gray8 to gray16", pdfraster::Gray8ToGray16, 1, 2},  {"BGR16 to gray16", pdfraster::BGR16ToGray16, 6, 2},
      {"BGR16 to gray8", pdfraster::BGR16ToGray, 6, 1},     {"BGR16 to CMYK8", pdfraster::BGR16ToCMYK, 6, 4},
      {"BGR16 to CMYK16", pdfraster::BGR16ToCMYK16, 6, 8},  {"BGR8 to CMYK8", pdfraster::BGRToCMYK, 3, 4},
      {"BGR8 to CMYK16", pdfraster::BGRToCMYK16, 3, 8},     {"RGB8 to CMYK8", pdfraster::RGBToCMYK, 3, 4},
      {"CMYK16 to gray8", pdfraster::CMYK16ToGray, 8, 1},   {"CMYK16 to gray16", pdfraster::CMYK16ToGray16, 8, 2},
  };
  for (const Case& c : cases) {
    TBytes in(10 * 10 * c.in);
    // The values run 40, 60, up to 160 and start again at every seventh byte. Seven shares no
    // factor with the pixel sizes 1, 2, 3, 6 and 8, so neighbouring pixels differ.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(40 + i % 7 * 20);
    const auto records = BothSwitches();
    const TBytes out = c.convert(in, 10, 10, records[0]);
    // The picture has 100 pixels, so gray16 to RGB16 takes 200 bytes in and must give 600 out. The
    // exact colours are left open: they come from the profiles, so only size, content and equality
    // between the records are checked.
    EXPECT_EQ(out.size(), 100 * c.out) << c.name;
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](uint8_t b) { return b != 0; })) << c.name;
    EXPECT_EQ(c.convert(in, 10, 10, records[1]), out) << c.name;
  }
}

TEST_F(ProbeColors, AnEmbeddedProfileStaysAttachedAndThePixelsStay) {
  // Has to run before the read below, which expects gray.icm to be in the profile folder already.
  pdfbase::EnsureICCProfiles();
  const auto profile = platform::fs::ReadFile(pdfbase::GetICCFolder() + "gray.icm", 1 << 20);
  ASSERT_TRUE(profile);
  pdfraster::TBaseImage image;
  image.Properties.Width = 2;
  image.Properties.Height = 1;
  image.Properties.ColorKind = pdfraster::ckGray;
  image.Properties.BitsPerSample = image.Properties.BitsPerPixel = 8;
  image.Properties.SamplesPerPixel = 1;
  image.Properties.ICCProfile.assign(profile->begin(), profile->end());
  image.Properties.ICCProfileLength = int32_t(profile->size());
  image.Pixels = {10, 200};
  // The image holds two 8-bit gray samples and a matching gray profile. Afterwards the samples
  // must be unchanged and the profile length must still be there, so the profile was neither
  // worked into the pixels nor dropped.
  image.ApplyEmbeddedProfile(probe::ProbeColorRecord());
  EXPECT_EQ(image.Pixels, (TBytes{10, 200}));
  EXPECT_EQ(image.Properties.ICCProfileLength, int32_t(profile->size()));
}

// ---- the missing-tool installer --------------------------------------------------------------

class ProbeInstaller : public ::testing::Test {
protected:
  // The members have already pointed the cache and the registry into dir_ when this runs, so
  // GetLibsFolder() in the script text names the test's own folder. The script must be complete
  // and executable before a test asks for a tool.
  void SetUp() override {
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "registry"));
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "pool"));
    ::chmod((dir_ / "pool").c_str(), 0755);
    // The installer records its run and puts the tool in place.
    tessatest::WriteWholeFile(dir_ / "pool/libpool", "#!/bin/sh\necho run >> '" + (dir_ / "runs") + "'\nprintf x > '" +
                                                         pdfbase::GetLibsFolder() + "madeup.lib'\n");
    ::chmod((dir_ / "pool/libpool").c_str(), 0755);
    probe::InstallToolCheck();
  }
  // The installer hook lives in the toolkit layer and not in the fixture, so it would outlast the
  // test and refer to a folder that is gone.
  void TearDown() override { pdfbase::SetMissingToolInstaller(nullptr); }
  void SetLibPath(const std::string& folder) {
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\VarnelPDF", "LIB_PATH", folder));
  }
  // Each run of the script appends one line, so the newlines are the number of runs. A file that
  // was never written reads as empty and gives 0.
  int Runs() {
    const std::string runs = platform::fs::ReadFile(dir_ / "runs", 1 << 16).value_or("");
    return int(std::count(runs.begin(), runs.end(), '\n'));
  }
  platform::ids::TempDir dir_{"probepool"};
  tessatest::ScopedEnv cache_{"XDG_CACHE_HOME", dir_.path()};
  tessatest::ScopedEnv registry_{"TESSALINE_REGISTRY", dir_ / "registry"};
};

// Takes the installer through its states in order: no folder registered, folder registered with
// the tool missing, tool in place. The later counts build on the earlier steps.
TEST_F(ProbeInstaller, RunsOnlyForAMissingToolFromTheRegisteredFolder) {
  EXPECT_EQ(probe::LocateInstaller(), "");  // no value, nothing beside the program
  EXPECT_THROW(pdfbase::EnsureLibsProgram("madeup.lib"), std::exception);
  EXPECT_EQ(Runs(), 0);
  SetLibPath(dir_ / "pool");  // no trailing slash: one is added
  EXPECT_EQ(probe::LocateInstaller(), dir_ / "pool/libpool");
  // The first request finds no madeup.lib and runs the script, which writes the file at exactly
  // the path returned here.
  EXPECT_EQ(pdfbase::EnsureLibsProgram("madeup.lib"), pdfbase::GetLibsFolder() + "madeup.lib");
  EXPECT_EQ(Runs(), 1);
  pdfbase::EnsureLibsProgram("madeup.lib");
  EXPECT_EQ(Runs(), 1) << "a tool in place starts nothing";
}

// The folder and script are those of the test above; only the mode differs, 0777 in place of 0755.
// So the empty answer comes from the mode and not from a missing file.
TEST_F(ProbeInstaller, AFolderOthersMayWriteToIsNotRunFrom) {
  SetLibPath(dir_ / "pool/");
  ::chmod((dir_ / "pool").c_str(), 0777);
  EXPECT_EQ(probe::LocateInstaller(), "");
  EXPECT_THROW(pdfbase::EnsureLibsProgram("madeup.lib"), std::exception);
  EXPECT_EQ(Runs(), 0);
}

}  // namespace
