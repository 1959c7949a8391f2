// Failures in a running converter (the `make run` layout) tell the user why,
// beside their codes: a fax without a number, a drawing printed on a printer
// the print system does not know, and a folder line whose configuration file
// is missing, at a reload and at the next start.
#include "converter/config/Messenger.h"
#include "converter/kernel/Log.h"
#include "tests/support/InstallRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;
using kerneltest::Drop;
using kerneltest::Names;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;
using kerneltest::WriteAll;

TEST(ReasonRun, FailuresNameTheirReasons) {
  // The drawing is made while the converter starts.
  RunningConverter converter;
  kerneltest::Root scratch;
  const std::string drawing = scratch.path + "plan.dwfx";
  ASSERT_EQ(tessatest::Run({"/usr/bin/python3", TESSA_MAKE_DWFX, drawing}).code, 0);
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();

  Drop(in, "faxme.ps.$$$", "[JO]\r\nJobType=SEND VIA FAX\r\n");
  Drop(in, "faxme.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Fax me) show showpage\n");
  Drop(in, "plan.dwfx.$$$", "[JO]\r\nJobType=PRINT\r\nUsePrinter=No Such Plotter\r\n[DESIGNREVIEW]\r\nSpaceToConvert=all\r\n");
  Drop(in, "plan.dwfx", ReadAll(drawing));
  // A job's last log line follows the removal of its input.
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string now = converter.Log();
        return Names(in).empty() && now.find("] Error faxing: ") != std::string::npos &&
               now.find("] Error printing: ") != std::string::npos;
      },
      240s))
      << converter.Log() << ReadAll(converter.output);
  std::string log = converter.Log();
  EXPECT_NE(log.find("] Faxing: " + in + "faxme.ps to \r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Fax not sent: " + in + "faxme.ps | reason=no fax number given\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Error faxing: " + in + "faxme.ps | error=-35"), std::string::npos) << log;
  EXPECT_NE(log.find("] cadsheet: A chosen sheet was not printed: unknown printer \"No Such Plotter\""),
            std::string::npos)
      << log;
  EXPECT_EQ(Names(converter.Error()), (std::vector<std::string>{"faxme.ps", "plan.dwfx"})) << log;

  // A folder added by hand to the folder list, without its file.
  const std::string list = converter.root + "configs/inputFolders.cfg";
  std::string folders = ReadAll(list);
  const size_t end = folders.find("</inputFolders>");
  ASSERT_NE(end, std::string::npos) << folders;
  const std::string hand = converter.root + "HAND/IN/";
  folders.insert(end, "<FOLDER Name=\"" + hand + "\" ID=\"handmade\"/>");
  WriteAll(list, folders);
  const std::string missing = "] Error: input folder " + hand + " is not watched: its configuration file " +
                              converter.root + "configs/HANDMADE.cfg is missing\r\n";
  config::SetMessengerFolder(converter.root + "configs/locks/mailslot/");
  kernel::SendToBox(kernel::kServiceBox, "#updateconfig# reload");
  config::SetMessengerFolder("");
  ASSERT_TRUE(WaitFor([&] { return converter.Log().find("] Configuration reloaded") != std::string::npos; }, 60s))
      << converter.Log();
  log = converter.Log();
  EXPECT_EQ(tessatest::Occurrences(log, missing), 1u) << log;
  EXPECT_LT(log.find(missing), log.find("] Configuration reloaded")) << log;
  converter.Stop();

  // The next start says it again, before its start lines.
  converter.Start();
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  ASSERT_TRUE(WaitFor([&] { return tessatest::Occurrences(converter.Log(), "] Input folders: ") == 2; }, 60s))
      << converter.Log();
  log = converter.Log();
  EXPECT_EQ(tessatest::Occurrences(log, missing), 2u) << log;
  converter.Stop();
}

}  // namespace
