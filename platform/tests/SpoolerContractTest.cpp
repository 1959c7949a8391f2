// What every spooler backend promises, run against each of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "platform/tests/cupsd_fixture.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/spooler.h"

namespace platform::spooler {
namespace {

constexpr const char* kPsDriver = "Varnel Converter";
constexpr const char* kOtherDriver = "Other PostScript";

// Both names lead to the same PPD, so whatever differs between their printers can come from the
// driver's name alone.
DriverTable Drivers() {
  return {{kPsDriver, "drv:///sample.drv/generic.ppd"},
          {kOtherDriver, "drv:///sample.drv/generic.ppd"}};
}

// Tells the fixture how to run the tests on one backend: Start prepares what it needs, Make builds
// a spooler on a configs folder, and kShared says whether a second spooler on that folder sees the
// printers of the first. Another backend needs the same three members and a place in Backends.
struct MemoryBackend {
  static bool Start(testing::PrivateCupsd&, std::string&) { return true; }
  static std::unique_ptr<Spooler> Make(const std::string& configs) {
    return MakeMemorySpooler(configs, Drivers());
  }
  static constexpr bool kShared = false;  // printers live in one object only
};

struct CupsBackend {
  // On failure the reason goes into why and the fixture skips the test, so a machine without a
  // usable cupsd does not fail the suite.
  static bool Start(testing::PrivateCupsd& server, std::string& why) { return server.Start(&why); }
  static std::unique_ptr<Spooler> Make(const std::string& configs) {
    return MakeCupsSpooler(configs, Drivers());
  }
  static constexpr bool kShared = true;
};

// Each test body below is compiled and run once per backend, with a fresh server, folder and
// spooler for every run. The members are reached through this-> because the base class depends on
// the template parameter.
template <typename Backend>
class SpoolerContract : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    // Skipping here leaves dir_ empty. TearDown runs even then and takes the empty name as the
    // sign that HOME was not changed and there is no folder to delete.
    if (!Backend::Start(server_, why)) GTEST_SKIP() << "no private cupsd: " << why;
    dir_ = platform::ids::MakeTempDir({}, "tessa-spooler-");
    configs_ = dir_ + "configs/";
    if (const char* home = getenv("HOME")) oldHome_ = home;
    // Set before the spooler is made, so that settings belonging to the account land in the test's
    // folder and not in the home of whoever runs the tests.
    setenv("HOME", (dir_ + "home").c_str(), 1);
    spooler_ = Backend::Make(configs_);
  }
  void TearDown() override {
    // The spooler goes first, while its server still runs; the folder is deleted last, when
    // nothing uses it any more.
    spooler_.reset();
    server_.Stop();
    if (!dir_.empty()) {
      setenv("HOME", oldHome_.c_str(), 1);
      fs::DeleteTree(dir_);
    }
  }

  // A printer on a file port of its own.
  std::string MakePrinter(const std::string& name, const std::string& driver = kPsDriver) {
    // "P1" gets the port <dir_>P1.ps. The port has to be added before the printer, since
    // CreatePrinter refuses unknown ports. EXPECT is used because ASSERT cannot return from a
    // function that has a result.
    std::string port = dir_ + name + ".ps";
    EXPECT_TRUE(spooler_->AddPort(port));
    EXPECT_EQ(spooler_->CreatePrinter(name, port, driver), kOk);
    return port;
  }

  testing::PrivateCupsd server_;
  std::string dir_, configs_, oldHome_;
  std::unique_ptr<Spooler> spooler_;
};

using Backends = ::testing::Types<MemoryBackend, CupsBackend>;
class BackendNames {
public:
  // googletest puts this after the suite's name, as in "SpoolerContract/Memory". A third backend
  // needs a branch of its own, or it would be listed as "Cups" too.
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, MemoryBackend> ? "Memory" : "Cups";
  }
};
TYPED_TEST_SUITE(SpoolerContract, Backends, BackendNames);

TYPED_TEST(SpoolerContract, PrintersAreCreatedFoundAndDeleted) {
  auto& s = *this->spooler_;
  const std::string port = this->MakePrinter("Varnel Converter");
  // Case is ignored but the whole name must match, so "Varnel" alone finds nothing.
  EXPECT_TRUE(s.PrinterExists("varnel CONVERTER"));
  EXPECT_FALSE(s.PrinterExists("Varnel"));
  auto names = s.Printers();
  EXPECT_NE(std::find(names.begin(), names.end(), "Varnel Converter"), names.end());
  auto info = s.GetPrinter("Varnel Converter");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Varnel Converter");
  EXPECT_EQ(info->port, port);
  EXPECT_EQ(info->driver, kPsDriver);
  EXPECT_TRUE(info->postScript);

  // Each row has a single thing wrong with it, so the code that comes back can be traced to that
  // one cause. The port of the other rows is known, though another printer already uses it.
  struct Case {
    const char* name;
    std::string port;
    const char* driver;
    int expected;
  } cases[] = {
      {"Varnel Converter", port, kPsDriver, kErrorPrinterExists},
      {"Fresh", port, "No Such Driver", kErrorUnknownDriver},
      {"Fresh", this->dir_ + "never-added.ps", kPsDriver, kErrorUnknownPort},
      {"", port, kPsDriver, kErrorInvalidPrinterName},
      {" padded", port, kPsDriver, kErrorInvalidPrinterName},
      {"a,b", port, kPsDriver, kErrorInvalidPrinterName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.CreatePrinter(c.name, c.port, c.driver), c.expected) << c.name;
  }
  // A refused creation must leave no half-made printer behind.
  EXPECT_FALSE(s.PrinterExists("Fresh"));

  EXPECT_TRUE(s.DeletePrinter("Varnel Converter"));
  EXPECT_FALSE(s.PrinterExists("Varnel Converter"));
  EXPECT_FALSE(s.DeletePrinter("Varnel Converter"));
  EXPECT_FALSE(s.GetPrinter("Varnel Converter"));
}

TYPED_TEST(SpoolerContract, NamesTheSystemCannotHoldRoundTrip) {
  auto& s = *this->spooler_;
  // A CUPS queue name cannot hold blanks, slashes or "#". The last name has an underscore of its
  // own beside a blank, so a plain exchange of blanks for underscores could not be undone
  // correctly.
  for (const std::string name : {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", "Job #1/2 \"x\"",
                                 "under_score 100%"}) {
    this->MakePrinter(name);
    auto info = s.GetPrinter(name);
    ASSERT_TRUE(info) << name;
    EXPECT_EQ(info->name, name);
    EXPECT_TRUE(s.DeletePrinter(name)) << name;
  }
}

TYPED_TEST(SpoolerContract, PortsAreKeptForTheInstallation) {
  auto& s = *this->spooler_;
  const std::string port = this->dir_ + "a file.ps";
  // The built-in port is there without being added, and its case does not matter: the printers
  // below use it as "FILE:".
  EXPECT_TRUE(s.PortExists("file:"));
  EXPECT_FALSE(s.PortExists(port));
  EXPECT_TRUE(s.AddPort(port));
  EXPECT_FALSE(s.AddPort(port));
  EXPECT_FALSE(s.AddPort("relative.ps"));
  EXPECT_FALSE(s.AddPort(""));
  EXPECT_TRUE(s.PortExists(port));
  // Holds for the memory backend as well: its ports go to the configs folder although its printers
  // stay in the object.
  EXPECT_TRUE(TypeParam::Make(this->configs_)->PortExists(port));  // another instance sees it

  ASSERT_EQ(s.CreatePrinter("P1", port, kPsDriver), kOk);
  EXPECT_EQ(s.GetPrinter("P1")->port, port);
  EXPECT_FALSE(s.DeletePort(port));  // in use
  EXPECT_FALSE(s.SetPrinterPort("P1", this->dir_ + "unknown.ps"));
  // Moving P1 away is what frees the port; the same DeletePort that was refused above succeeds
  // after it.
  EXPECT_TRUE(s.SetPrinterPort("P1", "FILE:"));
  EXPECT_EQ(s.GetPrinter("P1")->port, "FILE:");
  EXPECT_FALSE(s.SetPrinterPort("Missing", "FILE:"));
  EXPECT_TRUE(s.DeletePort(port));
  EXPECT_FALSE(s.DeletePort(port));
  EXPECT_FALSE(s.DeletePort("FILE:"));
  EXPECT_FALSE(s.PortExists(port));
}

TYPED_TEST(SpoolerContract, DeviceSettingsChangeAndReadBack) {
  auto& s = *this->spooler_;
  this->MakePrinter("P1");
  // Forms are measured in thousandths of a millimetre and device settings in tenths. 8.50 inches
  // are 215.9 mm, thus 215900 here and 2159 in the "form by name" row; 5.00 inches are 127000 and
  // 1270.
  ASSERT_TRUE(s.AddForm("P1", Form{"VR 8.50\"x5.00\"", 215900, 127000}));
  // The rows build on one another: a field left out of a change keeps its value, so "scale only"
  // still expects paper 9 and orientation 2 from the rows before. Width and length read -1 unless
  // the paper is 256, the custom size. A custom size of 2100 by 2970 is recognised as A4 and comes
  // back as 9 without measures.
  struct Case {
    const char* what;
    DeviceChange change;
    int paper, width, length, orientation, scale;
  } cases[] = {
      {"A4 portrait", {.paperSize = 9, .orientation = 1, .scale = 100}, 9, -1, -1, 1, 100},
      {"landscape only", {.orientation = 2}, 9, -1, -1, 2, 100},
      {"scale only", {.scale = 55}, 9, -1, -1, 2, 55},
      {"custom", {.paperSize = 256, .paperWidth = 2000, .paperLength = 2500}, 256, 2000, 2500, 2, 55},
      {"custom that is A4", {.paperSize = 256, .paperWidth = 2100, .paperLength = 2970}, 9, -1, -1, 2, 55},
      {"Letter", {.paperSize = 1}, 1, -1, -1, 2, 55},
      {"form by name", {.formName = "vr 8.50\"X5.00\""}, 256, 2159, 1270, 2, 55},
      {"standard form", {.formName = "A3"}, 8, -1, -1, 2, 55},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s.ChangeDeviceSettings("P1", c.change)) << c.what;
    auto got = s.GetDeviceSettings("P1");
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->paperSize, c.paper) << c.what;
    EXPECT_EQ(got->paperWidth, c.width) << c.what;
    EXPECT_EQ(got->paperLength, c.length) << c.what;
    EXPECT_EQ(got->orientation, c.orientation) << c.what;
    EXPECT_EQ(got->scale, c.scale) << c.what;
  }

  // Refused changes leave everything as it was.
  DeviceChange refused[] = {
      {.paperSize = 999},
      {.paperSize = 256, .paperWidth = 2000},
      {.paperSize = 256, .paperWidth = 0, .paperLength = 100},
      {.formName = "No Such Form"},
      {.orientation = 3},
      {.scale = 0},
      {.paperSize = 9, .orientation = 7},
  };
  // 8, 2 and 55 are what the last row above left behind. The last change here pairs a valid paper
  // 9 with an invalid orientation 7; the paper must still read 8, so a change is checked as a
  // whole before any part of it is stored.
  for (const auto& change : refused) {
    EXPECT_FALSE(s.ChangeDeviceSettings("P1", change));
    auto got = s.GetDeviceSettings("P1");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->paperSize, 8);
    EXPECT_EQ(got->orientation, 2);
    EXPECT_EQ(got->scale, 55);
  }
  EXPECT_FALSE(s.ChangeDeviceSettings("Missing", {.scale = 50}));
  EXPECT_FALSE(s.GetDeviceSettings("Missing"));
}

TYPED_TEST(SpoolerContract, CopyGivesTheTargetTheSourcesSettings) {
  auto& s = *this->spooler_;
  this->MakePrinter("Source");
  this->MakePrinter("Target");
  // Sets the five fields to values that Target was not given, so finding them there later can be
  // put down to the copy.
  ASSERT_TRUE(s.ChangeDeviceSettings(
      "Source", {.paperSize = 256, .paperWidth = 1500, .paperLength = 2500, .orientation = 2, .scale = 80}));
  EXPECT_TRUE(s.CopyDeviceSettings("Source", "Target"));
  auto got = s.GetDeviceSettings("Target");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->paperSize, 256);
  EXPECT_EQ(got->paperWidth, 1500);
  EXPECT_EQ(got->paperLength, 2500);
  EXPECT_EQ(got->orientation, 2);
  EXPECT_EQ(got->scale, 80);
  EXPECT_FALSE(s.CopyDeviceSettings("Missing", "Target"));
  EXPECT_FALSE(s.CopyDeviceSettings("Source", "Missing"));
}

TYPED_TEST(SpoolerContract, FormsAreSharedByThePrintersOfADriver) {
  auto& s = *this->spooler_;
  this->MakePrinter("P1");
  this->MakePrinter("P2");
  // This driver uses the same PPD as the first one, so the form missing here shows that forms are
  // kept by driver name and not by PPD.
  this->MakePrinter("Other", kOtherDriver);
  // Compares the exact spelling, whereas AddForm and DeleteForm ignore case: "vr 1" counts as
  // taken and later deletes "VR 1".
  auto has = [&](const std::string& printer, const std::string& form) {
    auto forms = s.Forms(printer);
    return std::any_of(forms.begin(), forms.end(), [&](const Form& f) { return f.name == form; });
  };
  EXPECT_TRUE(has("P1", "A4"));
  EXPECT_TRUE(s.AddForm("P1", Form{"VR 1", 100000, 200000}));
  EXPECT_FALSE(s.AddForm("P2", Form{"vr 1", 100000, 200000}));  // same driver: taken
  // A4 is built in, and built-in names are taken in any case. The size of 1 by 1 is not the reason
  // for the refusal, as the rows below use it to test other faults.
  EXPECT_FALSE(s.AddForm("P1", Form{"a4", 1, 1}));
  EXPECT_FALSE(s.AddForm("P1", Form{"VR 2", 0, 1}));
  EXPECT_FALSE(s.AddForm("P1", Form{"VR\n3", 1, 1}));
  EXPECT_FALSE(s.AddForm("Missing", Form{"VR 4", 1, 1}));
  EXPECT_TRUE(has("P2", "VR 1"));
  EXPECT_FALSE(has("Other", "VR 1"));
  EXPECT_TRUE(s.Forms("Missing").empty());

  // In the memory backend P2 would be unknown to a second object, and an unknown printer has no
  // forms, so there is nothing to compare.
  if (TypeParam::kShared) {
    // A fresh instance on the same configs folder, as another process would.
    auto other = TypeParam::Make(this->configs_);
    auto forms = other->Forms("P2");
    EXPECT_TRUE(std::any_of(forms.begin(), forms.end(), [](const Form& f) {
      return f.name == "VR 1" && f.width == 100000 && f.height == 200000 && !f.builtIn;
    }));
  }
  EXPECT_FALSE(s.DeleteForm("P1", "A4"));
  // The name is right but belongs to the other driver. Through P2 the deletion works, and the form
  // is gone from P1 as well.
  EXPECT_FALSE(s.DeleteForm("Other", "VR 1"));
  EXPECT_TRUE(s.DeleteForm("P2", "vr 1"));
  EXPECT_FALSE(has("P1", "VR 1"));
  EXPECT_FALSE(s.DeleteForm("P1", "VR 1"));
}

TYPED_TEST(SpoolerContract, DefaultPrinterIsTheAccountsOwn) {
  auto& s = *this->spooler_;
  this->MakePrinter("Varnel Converter");
  this->MakePrinter("Second One");
  EXPECT_FALSE(s.SetDefaultPrinter("Missing"));
  EXPECT_TRUE(s.SetDefaultPrinter("varnel converter"));
  // The name comes back as it was given at creation, not as it was typed in the request.
  EXPECT_EQ(s.DefaultPrinter(), "Varnel Converter");
  EXPECT_TRUE(s.SetDefaultPrinter("Second One"));
  EXPECT_EQ(s.DefaultPrinter(), "Second One");
}

}  // namespace
}  // namespace platform::spooler
