// Printer routines on an in-memory spooler (the print-system backend passes the
// same contract in the platform tests).
#include "converter/config/PrinterUtils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <stdexcept>

#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsLocks.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace config {
namespace {

namespace sp = platform::spooler;

// Each test runs against its own temporary folder and its own in-memory spooler, installed as the
// process-wide current one. The printer functions under test take no spooler argument, so they
// reach it through that shared state.
class PrinterUtilsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Paths are made by appending straight to dir_, so it has to end with a separator for them to
    // fall inside the folder that TearDown deletes.
    dir_ = platform::ids::MakeTempDir({}, "tessa-printers-");
    // dir_ must be set by now, because MakeSpooler builds its store path from it.
    previous_ = sp::SetCurrent(MakeSpooler());
  }
  void TearDown() override {
    // The earlier spooler goes back before the folder is deleted, so the current one is not left
    // pointing at files that are gone.
    sp::SetCurrent(previous_);
    platform::fs::DeleteTree(dir_);
  }

  // Calls within one test give separate spoolers over the same "configs" folder, which lets a
  // second one stand in for another process.
  std::shared_ptr<sp::Spooler> MakeSpooler() {
    return sp::MakeMemorySpooler(dir_ + "configs", {{kConverterPrinter, "drv:///sample.drv/generic.ppd"}});
  }

  // The port has to be added first, since a printer is not given a port the spooler does not know.
  // EXPECT is used because gtest's ASSERT macros need a function returning void.
  std::string MakePrinter(const std::string& name) {
    std::string port = dir_ + name + ".ps";
    EXPECT_TRUE(AddLocalPort(port));
    EXPECT_EQ(CreatePrinter(name, port, kConverterPrinter, "WinPrint"), 0);
    return port;
  }

  std::string dir_;
  std::shared_ptr<sp::Spooler> previous_;
};

TEST_F(PrinterUtilsTest, EditorsSetWhatTheyNameAndNothingElse) {
  MakePrinter("P");
  // Starting point for the table below: A4, orientation 1, scale 100.
  ASSERT_TRUE(ChangePrinterPaperSettings("P", {9, 0, 0, 1, 100}));
  // The cases build on each other, so their order matters: each edit starts from what the one
  // before left. Zero scale, row 0 and orientations 0 and 3 mean "leave as is", which is why scale
  // 50 from the first case is still there in the third. Sizes are in tenths of a millimetre, so
  // row 132 is 2159 by 2540, or 8.5 by 10 inches, stored under the custom code 256.
  struct Case {
    const char* what;
    std::function<bool()> edit;
    TPrinterPaperSettings expected;
  } cases[] = {
      {"row 0 and orientation 3 change only the scale",
       [] { return ChangePrinterPaperByIndex("P", 0, 3, 50); }, {9, -1, -1, 1, 50}},
      {"table row of A4 is A4", [] { return ChangePrinterPaperByIndex("P", 9, 2, 0); }, {9, -1, -1, 2, 50}},
      {"table row of its own size",
       [] { return ChangePrinterPaperByIndex("P", 132, 0, 0); }, {256, 2159, 2540, 2, 50}},
      {"custom with orientation",
       [] { return ChangePrinterPaperSettings("P", {256, 1200, 1800, 2, 90}); }, {256, 1200, 1800, 2, 90}},
      {"custom paper without size keeps the paper",
       [] { return ChangePrinterPaperSettings("P", {256, 0, 100, 2, 75}); }, {256, 1200, 1800, 2, 75}},
      {"a code without a name gets the table's size",
       [] { return ChangePrinterPaperSettings("P", {18, -1, -1, 1, 100}); }, {256, 3048, 2794, 1, 100}},
      {"Letter by code", [] { return ChangePrinterPaperSettings("P", {1, -1, -1, 1, 100}); }, {1, -1, -1, 1, 100}},
      {"custom size", [] { return ChangePrinterPaperSettings("P", {256, 500, 600, 2, 100}); },
       {256, 500, 600, 2, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.edit()) << c.what;
    // Read back from the printer instead of trusting the return value. A width and length of -1
    // mean that the paper code alone gives the size.
    auto got = GetPrinterPaperSettings("P");
    EXPECT_EQ(got.PaperSize, c.expected.PaperSize) << c.what;
    EXPECT_EQ(got.PaperWidth, c.expected.PaperWidth) << c.what;
    EXPECT_EQ(got.PaperLength, c.expected.PaperLength) << c.what;
    EXPECT_EQ(got.Orientation, c.expected.Orientation) << c.what;
    EXPECT_EQ(got.Scale, c.expected.Scale) << c.what;
  }
  // The last case left a custom 500 by 600 paper, and the dimensions come back in the same tenths
  // of a millimetre.
  auto dims = GetPrinterPaperDimensions("P");
  EXPECT_EQ(dims.Width, 500);
  EXPECT_EQ(dims.Length, 600);
}

TEST_F(PrinterUtilsTest, FailuresAreReportedNotHidden) {
  MakePrinter("P");
  // Each entry yields true on success, so the functions that return a form name are wrapped to
  // turn an empty name into false.
  std::function<bool()> failing[] = {
      [] { return ChangePrinterPaperSettings("Missing", {9, -1, -1, 1, 100}); },
      [] { return ChangePrinterPaperByIndex("Missing", 9, 1, 100); },
      [] { return ChangePrinterPort("Missing", "FILE:"); },
      [] { return ChangePrinterPort("P", "/never/added.ps"); },
      [] { return ChangePrinterFormName("P", "No Such Form"); },
      [] { return !AddPrinterForm("Missing", 100000, 100000).empty(); },
      [] { return !FindOrAddPrinterForm("Missing", 100000, 100000).empty(); },
  };
  for (size_t i = 0; i < std::size(failing); ++i) EXPECT_FALSE(failing[i]()) << "case " << i;

  // Getters have no error result, so a missing printer shows in the values: -1 for settings, 0 for
  // a dimension and an empty port.
  auto unreadable = GetPrinterPaperSettings("Missing");
  EXPECT_EQ(unreadable.PaperSize, -1);
  EXPECT_EQ(unreadable.Orientation, -1);
  EXPECT_EQ(GetPrinterPaperDimensions("Missing").Width, 0);
  EXPECT_EQ(GetPrinterPort("Missing"), "");
  // The driver is the exception: a missing printer still gets the converter's driver name, so this
  // result cannot be used to test whether a printer exists.
  EXPECT_EQ(GetPrinterDriver("Missing"), "Varnel Converter");
}

TEST_F(PrinterUtilsTest, FormsAreFoundBySizeAndNamedInInches) {
  MakePrinter("P");
  // Form sizes are in thousandths of a millimetre, 25400 to the inch. The expected names agree
  // with rounding to three significant digits and then printing two decimals: 297000 / 25400 is
  // 11.693, which becomes 11.7 and prints as 11.70, not 11.69.
  EXPECT_EQ(CustomFormName(210000, 297000), "VR 8.27\"x11.70\"");
  EXPECT_EQ(CustomFormName(2540000, 25400), "VR 100.00\"x1.00\"");
  {
    // The regional settings are shared by the process, so a copy is kept and put back for the
    // checks that follow.
    auto regional = platform::text::Regional();
    auto german = regional;
    german.decimalSeparator = ',';
    platform::text::SetRegional(german);
    EXPECT_EQ(CustomFormName(210000, 297000), "VR 8,27\"x11,70\"");
    platform::text::SetRegional(regional);
  }

  // A standard form of exactly that size is used; nothing is added.
  const size_t before = sp::Current()->Forms("P").size();
  EXPECT_EQ(FindOrAddPrinterForm("P", 210000, 297000), "A4");
  EXPECT_EQ(sp::Current()->Forms("P").size(), before);

  // A tenth of a millimetre off A4 is already another size, so a form is added. 210100 / 25400 is
  // 8.272 and 210150 / 25400 is 8.274; both print as 8.27, which is how two sizes come to claim
  // one name below.
  const std::string name = FindOrAddPrinterForm("P", 210100, 297100);
  EXPECT_EQ(name, "VR 8.27\"x11.70\"");
  EXPECT_EQ(AddPrinterForm("P", 210100, 297100), name);  // already there: still usable
  EXPECT_EQ(AddPrinterForm("P", 210150, 297100), "");    // same name, other size: refused

  // Another process of the installation finds it by its size.
  auto other = MakeSpooler();
  // The first spooler is held in mine and put back afterwards, because printer "P" and the
  // remaining checks belong to it.
  auto mine = sp::SetCurrent(other);
  MakePrinter("Q");
  EXPECT_EQ(FindOrAddPrinterForm("Q", 210100, 297100), name);
  sp::SetCurrent(mine);

  const std::string longName = "VR " + std::string(28, 'L');  // 31 characters
  ASSERT_TRUE(sp::Current()->AddForm("P", {longName, 100000, 150000}));
  EXPECT_TRUE(ChangePrinterFormName("P", longName + "123456789"));  // 40: the first 31 count
  // The form's 100000 thousandths of a millimetre become 1000 tenths in the printer settings.
  EXPECT_EQ(GetPrinterPaperSettings("P").PaperWidth, 1000);

  // Standard forms and a blank name are refused. Custom names match regardless of letter case, and
  // a second delete fails because the form is gone.
  EXPECT_FALSE(DeletePrinterForm("P", "Letter"));
  EXPECT_FALSE(DeletePrinterForm("P", "A4"));
  EXPECT_FALSE(DeletePrinterForm("P", "   "));
  EXPECT_TRUE(DeletePrinterForm("P", "vr 8.27\"X11.70\""));
  EXPECT_FALSE(DeletePrinterForm("P", name));
}

TEST_F(PrinterUtilsTest, RemovePrinterSparesTheProductsPrinters) {
  for (const char* name : {"Varnel Converter", "Varnel ShellPrintPDF", "Varnel DWFtoPDF"}) {
    MakePrinter(name);
  }
  // The spellings differ in case from the names created above, so the protection must not depend
  // on an exact match.
  for (const char* name : {"varnel converter", "VARNEL SHELLPRINTPDF", "Varnel DWFtoPDF"}) {
    EXPECT_FALSE(RemovePrinter(name)) << name;
    EXPECT_TRUE(PrinterExists(name)) << name;
  }
  const std::string port = MakePrinter("{0A1B2C3D-GUID}");
  // Lookup ignores surrounding blanks and letter case.
  EXPECT_TRUE(PrinterExists(" {0a1b2c3d-guid} "));
  EXPECT_EQ(GetPrinterPort("{0A1B2C3D-GUID}"), port);
  EXPECT_EQ(GetPrinterDriver("{0A1B2C3D-GUID}"), "Varnel Converter");
  EXPECT_TRUE(RemovePrinter("{0A1B2C3D-GUID}"));
  EXPECT_FALSE(PrinterExists("{0A1B2C3D-GUID}"));
  // Removing a printer takes its port along, so no port is left behind for a printer that no
  // longer exists.
  EXPECT_FALSE(PortExists(port));
  EXPECT_FALSE(RemovePrinter("{0A1B2C3D-GUID}"));
}

TEST_F(PrinterUtilsTest, PrinterPropertiesOpenThePrintServersPageOrSayWhyNot) {
  MakePrinter("Office A4");
  std::vector<std::string> opened;
  bool desktopOpens = true;
  // Stands in for the desktop's opener. It captures by reference, so each case can clear the list
  // and choose whether opening succeeds.
  const auto open = [&](const std::string& address) {
    opened.push_back(address);
    return desktopOpens;
  };
  const char* before = std::getenv("CUPS_SERVER");
  // The value is copied because setenv may invalidate the pointer that getenv returned; afterwards
  // the pointer only tells whether the variable was set.
  const std::string saved = before ? before : "";
  platform::log::Capture log;
  // A server without a port gets 631, and one with a port keeps it. A socket path has no web page
  // to open, so the reason offers an lpadmin command instead.
  struct Case {
    const char* server;  // CUPS_SERVER, nullptr unset
    const char* printer;
    bool desktop;
    const char* address;  // what is opened, "" nothing
    const char* why;      // a part of the reason, "" none
  } cases[] = {
      {nullptr, "Office A4", true, "http://localhost:631/printers/Office%20A4", ""},
      {"print.example", "Office A4", true, "http://print.example:631/printers/Office%20A4", ""},
      {"print.example:8631", "Office A4", true, "http://print.example:8631/printers/Office%20A4", ""},
      {"/run/x/cups.sock", "Office A4", true, "", "lpadmin -h /run/x/cups.sock -p \"Office A4\" -o"},
      {nullptr, "Office A4", false, "http://localhost:631/printers/Office%20A4", "could not be opened"},
      {nullptr, "Missing", true, "", "The printer \"Missing\" does not exist"},
      {nullptr, " ", true, "", "No printer is chosen"},
  };
  for (const Case& c : cases) {
    if (c.server)
      setenv("CUPS_SERVER", c.server, 1);
    else
      unsetenv("CUPS_SERVER");
    opened.clear();
    desktopOpens = c.desktop;
    const std::string why = ShowPrinterProperties(c.printer, open);
    // The address is recorded even when the desktop refuses it, so that case expects both an
    // opened address and a reason.
    EXPECT_EQ(opened, std::string(c.address).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.address})
        << c.printer;
    if (std::string(c.why).empty())
      EXPECT_EQ(why, "") << c.printer;
    else
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  if (before)
    setenv("CUPS_SERVER", saved.c_str(), 1);
  else
    unsetenv("CUPS_SERVER");
  // Looked for once after the loop, so it does not tell which case logged it.
  EXPECT_TRUE(log.Contains("Error retrieving printer handle!"));
}

TEST_F(PrinterUtilsTest, PortsDefaultPrinterAndCopies) {
  platform::log::Capture log;
  // The published record is not edited in place: a copy is changed and takes effect when it is
  // published.
  auto settings = *Settings();
  settings.Debug = true;
  PublishSettings(settings);
  const std::string port = MakePrinter("Source");
  EXPECT_TRUE(PortExists(port));
  EXPECT_FALSE(AddLocalPort(port));
  EXPECT_TRUE(log.Contains("Error Adding Printer Port: " + port + ", Error Code: 183"));
  // DeletePrinterPort reports failure as -1, here for an empty name and for a port that "Source"
  // still prints to.
  EXPECT_EQ(DeletePrinterPort(""), -1);
  EXPECT_EQ(DeletePrinterPort(port), -1);  // in use
  settings.Debug = false;
  PublishSettings(settings);

  MakePrinter("Target");
  // Unusual values on the source, so that a match on the target can only come from the copy.
  ASSERT_TRUE(ChangePrinterPaperSettings("Source", {256, 1111, 2222, 2, 90}));
  EXPECT_TRUE(CopyPrinterDevMode("Source", "Target"));
  auto copied = GetPrinterPaperSettings("Target");
  EXPECT_EQ(copied.PaperWidth, 1111);
  EXPECT_EQ(copied.Orientation, 2);
  EXPECT_FALSE(CopyPrinterDevMode("Missing", "Target"));

  EXPECT_TRUE(SetDefaultPrinter("Target"));
  EXPECT_EQ(GetDefaultPrinter(), "Target");
  // A refused change must leave the earlier default in place.
  EXPECT_FALSE(SetDefaultPrinter("Missing"));
  EXPECT_EQ(GetDefaultPrinter(), "Target");
  // Unwinding from the throw destroys the switch object, and its destructor is what restores the
  // default printer.
  try {
    DefaultPrinterSwitch printing("Source");
    EXPECT_EQ(GetDefaultPrinter(), "Source");
    throw std::runtime_error("the print failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(GetDefaultPrinter(), "Target");  // put back although the print threw
  {
    // An empty name means no switch: the default stays as it was.
    DefaultPrinterSwitch keeping("");
    EXPECT_EQ(GetDefaultPrinter(), "Target");
  }

  const auto& installed = InstalledPostScriptPrinters();
  EXPECT_NE(std::find(installed.begin(), installed.end(), "Source"), installed.end());
}

}  // namespace
}  // namespace config
