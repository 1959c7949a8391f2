// The printer installer against a private print server, judged by the
// server's own tools.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "platform/fs.h"
#include "platform/spooler.h"
#include "platform/tests/cupsd_fixture.h"
#include "tests/support/TestSupport.h"

namespace setup {
namespace {

namespace fs = platform::fs;

// Each test starts its own print server and lays out a small installation below the server's
// folder: registry hive, program folder and log folder. The program runs from the copy in prog/,
// so a test can delete its driver there without touching the build's output.
class QueuePick : public ::testing::Test {
protected:
  void SetUp() override {
    TESSA_START_CUPSD(server_);
    // The slash at the end matters: paths below are made by plain concatenation, and the printer
    // log is expected to show this folder exactly as written here.
    root_ = server_.Folder() + "inst/";
    for (const char* f : {"registry/HKLM", "prog", "LogFiles"}) ASSERT_TRUE(fs::ForceDirectories(root_ + f));
    tessatest::WriteWholeFile(root_ + "registry/HKLM/hive.reg",
                              "[SOFTWARE\\Varnel\\Tessaline]\n\"Path\"=\"" + root_ + "\"\n\"LOGS_PATH\"=\"" + root_ +
                                  "LogFiles/\"\n");
    // An optional, because the value is known only once the server's folder exists. The variable
    // reaches the started program by inheritance and also serves the test that loads the program
    // paths in its own process.
    registry_.emplace("TESSALINE_REGISTRY", root_ + "registry");
    // The program takes its driver from its own folder.
    ASSERT_TRUE(fs::CopyFile(TESSA_QUEUEPICK_PROGRAM, program()));
    ASSERT_TRUE(fs::CopyFile(BuiltPpd(), root_ + "prog/TESSA.PPD"));
  }

  // The driver the build put beside the program. It is the reference that the installed and the
  // served copies are compared with.
  static std::string BuiltPpd() {
    return std::filesystem::path(TESSA_QUEUEPICK_PROGRAM).parent_path().string() + "/TESSA.PPD";
  }
  std::string program() const { return root_ + "prog/queuepick"; }
  // The lines of lpstat -v that name the converter's queue. That listing has one line per queue
  // with its device, so the number of lines tells how many such printers exist. A queue name
  // cannot hold a space, hence the underscore.
  std::vector<std::string> QueueLines() {
    std::vector<std::string> lines;
    std::istringstream in(tessatest::Run({"/usr/bin/lpstat", "-v"}).output);
    for (std::string line; std::getline(in, line);) {
      if (line.find("Varnel_Converter") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // The description the server hands its clients for the queue.
  std::string ServerPpd() {
    const std::string path = server_.Folder() + "fetched.ppd";
    // Connects to the server the CUPS library currently points at, blocking, with a limit of 30000
    // milliseconds. ASSERT macros cannot be used in a function that returns a value, so a failed
    // connection is recorded and the function leaves by itself; the caller's comparison then fails
    // too.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    EXPECT_NE(http, nullptr);
    if (!http) return path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(cupsGetFd(http, "/printers/Varnel_Converter.ppd", fd), HTTP_STATUS_OK) << cupsLastErrorString();
    ::close(fd);
    httpClose(http);
    return path;
  }

  platform::testing::PrivateCupsd server_;
  std::string root_;
  std::optional<tessatest::ScopedEnv> registry_;
};

TEST_F(QueuePick, InstallsOnePrinterAndKeepsItWhenTheDriverIsMissing) {
  // An account without a default of its own sees the system's.
  const std::string home = server_.Folder() + "home/";
  ASSERT_TRUE(fs::ForceDirectories(home));
  // lpstat -d lets LPDEST, PRINTER and the defaults saved below HOME go before the server's
  // default. With these left in place, the account running the test could hide what the installer
  // set.
  tessatest::ScopedEnv ownHome("HOME", home);
  tessatest::ScopedEnv noDest("LPDEST", std::nullopt);
  tessatest::ScopedEnv noPrinter("PRINTER", std::nullopt);
  // Checked before the first run, so that the same question below proves the installer made the
  // printer the default.
  EXPECT_EQ(tessatest::Run({"/usr/bin/lpstat", "-d"}).output.find("Varnel_Converter"), std::string::npos);
  // The second run meets the queue and driver of the first. It must succeed just as silently and
  // leave a single queue behind.
  for (int run = 0; run < 2; ++run) {
    const auto r = tessatest::Run({program()});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "");
  }
  // The installed printer is the print system's default printer, and the
  // converter's default printer with it.
  EXPECT_EQ(tessatest::Run({"/usr/bin/lpstat", "-d"}).output, "system default destination: Varnel_Converter\n");
  EXPECT_EQ(platform::spooler::MakeCupsSpooler("", {})->DefaultPrinter(), config::kConverterPrinter);
  const auto queues = QueueLines();
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_NE(queues[0].find("/dev/null"), std::string::npos) << queues[0];
  const std::string ppd = tessatest::ReadWholeFile(BuiltPpd());
  const std::string fetched = ServerPpd();
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole driver files.
  EXPECT_TRUE(tessatest::ReadWholeFile(fetched) == ppd);
  EXPECT_TRUE(tessatest::ReadWholeFile(root_ + "drivers/TESSA.PPD") == ppd);
  const auto judged = tessatest::Run({"/usr/bin/cupstestppd", "-q", fetched});
  EXPECT_EQ(judged.code, 0) << judged.output;

  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  const std::string release = u.release, machine = u.machine;
  // The log must hold one run's text although two were made, so a run starts it anew. HI is the
  // second part of the kernel release and LO the first: for "6.8.0-45" the dots are at 1 and 3,
  // which gives HI "8" and LO "6".
  std::string expected = "-- Start -- \nRemove VarnelConverter \nDelete Printer Driver \nPrinter Directory " + root_ +
                         "drivers \nApp Directory " + root_ + "prog/ \n-- System Version -- " + release +
                         " \n-- Version HI-- " + release.substr(release.find('.') + 1, release.find('.', release.find('.') + 1) - release.find('.') - 1) +
                         " \n-- Version LO-- " + release.substr(0, release.find('.')) +
                         " \n-- PROCESSOR_ARCHITECTURE -- " + machine + " \n-- PROCESSOR_IDENTIFIER -- " + machine +
                         " \n-- PROCESSOR_IDENTIFIER_ARCH -- " + machine + " \n-- Windows Path -- " + root_ + " \n";
  if (machine == "x86_64" || machine == "aarch64") expected += "-- x64 enabled -- \n";
  EXPECT_EQ(tessatest::ReadWholeFile(root_ + "LogFiles/printer.log"), expected);

  // Without its driver the run changes nothing that is installed.
  ASSERT_EQ(::unlink((root_ + "prog/TESSA.PPD").c_str()), 0);
  const auto failed = tessatest::Run({program()});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.output, "Error Adding Varnel Converter Driver\n");
  EXPECT_EQ(QueueLines().size(), 1u);
  EXPECT_TRUE(tessatest::ReadWholeFile(root_ + "drivers/TESSA.PPD") == ppd);
  // The start line is followed directly by the error, with no Remove or Delete line between: the
  // missing driver is noticed before the old printer is taken away.
  EXPECT_EQ(tessatest::ReadWholeFile(root_ + "LogFiles/printer.log"),
            "-- Start -- \nError Adding Varnel Converter Driver \n");
}

// A link standing at the log's place must neither be followed nor make the installation fail.
TEST_F(QueuePick, ThePrinterLogIsNeverWrittenThroughALink) {
  const std::string outside = server_.Folder() + "outside.log";
  tessatest::WriteWholeFile(outside, "kept");
  ASSERT_EQ(::symlink(outside.c_str(), (root_ + "LogFiles/printer.log").c_str()), 0);
  EXPECT_EQ(tessatest::Run({program()}).code, 0);
  EXPECT_EQ(tessatest::ReadWholeFile(outside), "kept");
  // The program folder takes the log instead.
  EXPECT_EQ(tessatest::ReadWholeFile(root_ + "prog/printer.log").rfind("-- Start -- \n", 0), 0u);
}

TEST_F(QueuePick, AConverterPrinterOnTheInstalledDriverPrintsPostScript) {
  ASSERT_EQ(tessatest::Run({program()}).code, 0);
  // Loads the paths from the hive written in SetUp into this process. It has to come before
  // ConverterDrivers, whose driver path is expected below this installation.
  config::LoadProgramPaths();
  const auto drivers = config::ConverterDrivers();
  ASSERT_EQ(drivers.at(config::kConverterPrinter), root_ + "drivers/TESSA.PPD");
  auto spooler = platform::spooler::MakeCupsSpooler(root_ + "configs/", drivers);
  // The port is a file path: what the queue delivers for the job is looked for there after
  // printing.
  const std::string port = server_.Folder() + "out/job.ps";
  ASSERT_TRUE(spooler->AddPort(port));
  ASSERT_EQ(spooler->CreatePrinter("Varnel Private", port, config::kConverterPrinter), platform::spooler::kOk);
  EXPECT_TRUE(spooler->GetPrinter("Varnel Private")->postScript);
  const std::string ps = server_.Folder() + "page.ps";
  tessatest::WriteWholeFile(ps, "%!PS-Adobe-3.0\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hello) show showpage\n");
  std::string why;
  ASSERT_TRUE(server_.PrintAndWait(platform::spooler::QueueName("Varnel Private"), ps, &why)) << why;
  ASSERT_TRUE(fs::FileExists(port));
  // The bbox device draws nothing and reports the extent of the marks on a page. A reported box
  // together with exit code 0 shows that the delivered file is PostScript that an interpreter can
  // run.
  const auto rendered = tessatest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", port});
  EXPECT_EQ(rendered.code, 0) << rendered.output;
  EXPECT_NE(rendered.output.find("%%BoundingBox: "), std::string::npos) << rendered.output;
}

}  // namespace
}  // namespace setup
