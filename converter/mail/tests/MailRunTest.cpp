// Messages dropped into a running converter (the `make run` layout): the
// EMAIL kind splits them and the parts arrive converted, grouped in the
// message's own output folder or beside the other outputs.
#include "converter/kernel/tests/KernelTestSupport.h"
#include "platform/text.h"
#include "tests/support/PdfCorpus.h"

#include <gtest/gtest.h>
#include <signal.h>

using namespace std::chrono_literals;
using kerneltest::Names;
using kerneltest::ReadAll;
using kerneltest::WaitFor;

namespace {

std::string MessageWithPdfs(const std::vector<std::string>& names) {
  std::string m = "From: sender@example.org\r\nSubject: reports\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\nSee the reports.\r\n";
  for (const std::string& n : names)
    m += "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"" + n + "\"\r\n\r\n" +
         platform::text::Base64Encode(tessatest::MakeClassicPdf(2, n, "Mail")) + "\r\n";
  return m + "--b--\r\n";
}

// The message's ticket: attachments only, grouped or not.
std::string Ticket(bool group) {
  return std::string("[JO]\r\nJobType=PDF\r\n[EMAIL]\r\nConvertMessageBody=0\r\nConvertMessageHeaders=0\r\n"
                     "ConvertAttachments=1\r\nMergeBodyAndAttachments=0\r\nGroupInOneFolder=") +
         (group ? "1" : "0") + "\r\n";
}

}  // namespace

TEST(MailRun, GroupedAndPlainMessagesArriveConverted) {
  kerneltest::Root base;
  const std::string root = base.path + "run/";
  const std::string output = base.path + "run.out";
  kerneltest::Server run = kerneltest::StartProgram(
      {"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-main", TESSA_BINARY_DIR}, output,
      {"TESSALINE_RUN_ROOT=" + root});
  ASSERT_TRUE(WaitFor([&] { return ReadAll(output).find("Input folders:") != std::string::npos; }, 60s)) << ReadAll(output);
  const std::string in = root + "DEF_FOLDERS/IN/";
  const std::string out = root + "DEF_FOLDERS/OUT/";
  kerneltest::WriteAll(in + ".g.tmp", Ticket(true));
  kerneltest::WriteAll(in + ".p.tmp", Ticket(false));
  ASSERT_EQ(std::rename((in + ".g.tmp").c_str(), (in + "grouped.eml.$$$").c_str()), 0);
  ASSERT_EQ(std::rename((in + ".p.tmp").c_str(), (in + "plain.eml.$$$").c_str()), 0);
  // A multipart bomb and a message with nothing to convert end in the error
  // folder, kept whole.
  std::string deep = "Subject: deep\r\nMIME-Version: 1.0\r\n";
  for (int i = 0; i < 2000; ++i)
    deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  const std::string empty = "Subject: empty\r\n\r\nonly a body\r\n";
  for (const auto& [name, body] : {std::pair{"bomb.eml", deep}, std::pair{"empty.eml", empty}}) {
    kerneltest::WriteAll(in + ".t.tmp", Ticket(true));
    ASSERT_EQ(std::rename((in + ".t.tmp").c_str(), (in + name + ".$$$").c_str()), 0);
    kerneltest::WriteAll(in + ".m.tmp", body);
    ASSERT_EQ(std::rename((in + ".m.tmp").c_str(), (in + name).c_str()), 0);
  }
  kerneltest::WriteAll(in + ".g.eml", MessageWithPdfs({"a.pdf", "b.pdf"}));
  kerneltest::WriteAll(in + ".p.eml", MessageWithPdfs({"c.pdf"}));
  ASSERT_EQ(std::rename((in + ".g.eml").c_str(), (in + "grouped.eml").c_str()), 0);
  ASSERT_EQ(std::rename((in + ".p.eml").c_str(), (in + "plain.eml").c_str()), 0);

  const bool done = WaitFor([&] {
    // Every document has left the input folder (an emptied parts folder is
    // the end of the job's to remove).
    return Names(out + "grouped.eml/").size() == 2 && platform::fs::FileExists(out + "c.pdf") &&
           Names(root + "DEF_FOLDERS/ERROR/").size() == 2 &&
           Names(in + "grouped.eml.files/").empty() &&
           (Names(in).empty() || Names(in) == std::vector<std::string>{"grouped.eml.files"});
  }, 120s);
  std::string log;
  for (const std::string& n : Names(root + "LogFiles/")) log += ReadAll(root + "LogFiles/" + n);
  ASSERT_TRUE(done) << "out: " << testing::PrintToString(Names(out)) << "\nin: " << testing::PrintToString(Names(in))
                    << "\n" << log << ReadAll(output);
  EXPECT_EQ(Names(out + "grouped.eml/"), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  for (const std::string& pdf : {out + "grouped.eml/a.pdf", out + "grouped.eml/b.pdf", out + "c.pdf"}) {
    const tessatest::RunResult check = tessatest::Run({"qpdf", "--check", pdf});
    EXPECT_EQ(check.code, 0) << pdf << check.output;
  }
  EXPECT_NE(log.find("] Converting: " + in + "grouped.eml\r\n"), std::string::npos) << log;
  EXPECT_EQ(Names(root + "DEF_FOLDERS/ERROR/"), (std::vector<std::string>{"bomb.eml", "empty.eml"}));
  EXPECT_EQ(ReadAll(root + "DEF_FOLDERS/ERROR/bomb.eml"), deep);
  EXPECT_NE(log.find("Error: no attachment(s) found! " + in + "empty.eml"), std::string::npos) << log;
  EXPECT_FALSE(platform::fs::DirectoryExists(in + "bomb.eml.files"));
  EXPECT_NE(log.find("] Converting: " + in + "grouped.eml.files/a.pdf to PDF\r\n"), std::string::npos) << log;
  ::kill(run.child.Pid(), SIGTERM);
  EXPECT_EQ(run.Wait(60), 0);
  const std::string printed = ReadAll(output);
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    EXPECT_EQ(printed.find(report), std::string::npos) << printed;
}
