// Messages dropped into a running converter (the `make run` layout): the
// EMAIL kind splits them and the parts arrive converted, grouped in the
// message's own output folder or beside the other outputs.
#include "tests/support/InstallRoot.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/ProgramSettings.h"
#include "converter/mail/tests/MailTestSupport.h"
#include "converter/kernel/StopPoint.h"
#include "platform/text.h"
#include "tests/support/PdfCorpus.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The message's ticket: body and attachments, merged or grouped.
std::string BodyTicket(bool merge) {
  return std::string("[JO]\r\nJobType=PDF\r\n[EMAIL]\r\nConvertMessageBody=1\r\nConvertMessageHeaders=0\r\n"
                     "ConvertAttachments=1\r\nMergeBodyAndAttachments=") +
         (merge ? "1\r\nGroupInOneFolder=0\r\n" : "0\r\nGroupInOneFolder=1\r\n");
}

// A 16 x 16 red square.
const std::string kRedSquarePng =
    *platform::text::Base64Decode("iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAF0lEQVR4nGP4z8BAEiJN9aiGUQ1DSgMAkPn/"
                                 "Afnh+ngAAAAASUVORK5CYII=");

using kerneltest::RunningConverter;

// Drops a message with its ticket: ticket first, each under a temporary name.
void DropMessage(const std::string& in, const std::string& name, const std::string& ticket, const std::string& body) {
  kerneltest::WriteAll(in + ".t.tmp", ticket);
  ASSERT_EQ(std::rename((in + ".t.tmp").c_str(), (in + name + ".$$$").c_str()), 0);
  kerneltest::WriteAll(in + ".m.tmp", body);
  ASSERT_EQ(std::rename((in + ".m.tmp").c_str(), (in + name).c_str()), 0);
}

}  // namespace

TEST(MailRun, GroupedAndPlainMessagesArriveConverted) {
  RunningConverter converter;
  const std::string& root = converter.root;
  const std::string& output = converter.output;
  ASSERT_TRUE(converter.Ready()) << ReadAll(output);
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
  DropMessage(in, "bomb.eml", Ticket(true), deep);
  DropMessage(in, "empty.eml", Ticket(true), empty);
  // A split still running: its parts wait until the split's lock goes.
  ASSERT_TRUE(platform::fs::ForceDirectories(in + "held.eml.files"));
  kerneltest::WriteAll(in + "held.eml.files/$lock.$$$", "lock");
  kerneltest::WriteAll(in + "held.eml.files/.h.tmp", tessatest::MakeClassicPdf(1, "held", "Mail"));
  ASSERT_EQ(std::rename((in + "held.eml.files/.h.tmp").c_str(), (in + "held.eml.files/held.pdf").c_str()), 0);
  kerneltest::WriteAll(in + ".g.eml", MessageWithPdfs({"a.pdf", "b.pdf"}));
  kerneltest::WriteAll(in + ".p.eml", MessageWithPdfs({"c.pdf"}));
  ASSERT_EQ(std::rename((in + ".g.eml").c_str(), (in + "grouped.eml").c_str()), 0);
  ASSERT_EQ(std::rename((in + ".p.eml").c_str(), (in + "plain.eml").c_str()), 0);

  const bool done = WaitFor([&] {
    // Every document has left the input folder, and the grouped message's
    // emptied parts folder with them.
    return Names(out + "grouped.eml/").size() == 2 && platform::fs::FileExists(out + "c.pdf") &&
           Names(root + "DEF_FOLDERS/ERROR/").size() == 2 && Names(in) == std::vector<std::string>{"held.eml.files"};
  }, 120s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "out: " << testing::PrintToString(Names(out)) << "\nin: " << testing::PrintToString(Names(in))
                    << "\n" << log << ReadAll(output);
  EXPECT_EQ(Names(out + "grouped.eml/"), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  for (const std::string& pdf : {out + "grouped.eml/a.pdf", out + "grouped.eml/b.pdf", out + "c.pdf"}) {
    const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", pdf});
    EXPECT_EQ(check.code, 0) << pdf << check.output;
  }
  EXPECT_NE(log.find("] Converting: " + in + "grouped.eml\r\n"), std::string::npos) << log;
  EXPECT_EQ(Names(root + "DEF_FOLDERS/ERROR/"), (std::vector<std::string>{"bomb.eml", "empty.eml"}));
  EXPECT_EQ(ReadAll(root + "DEF_FOLDERS/ERROR/bomb.eml"), deep);
  EXPECT_NE(log.find("Error: no attachment(s) found! " + in + "empty.eml"), std::string::npos) << log;
  EXPECT_FALSE(platform::fs::DirectoryExists(in + "bomb.eml.files"));
  EXPECT_NE(log.find("] Converting: " + in + "grouped.eml.files/a.pdf to PDF\r\n"), std::string::npos) << log;
  EXPECT_EQ(Names(in + "held.eml.files/"), (std::vector<std::string>{"$lock.$$$", "held.pdf"}));
  EXPECT_EQ(log.find(in + "held.eml.files/held.pdf"), std::string::npos) << log;
  ASSERT_EQ(::unlink((in + "held.eml.files/$lock.$$$").c_str()), 0);
  EXPECT_TRUE(WaitFor([&] { return converter.Log().find("] Converting: " + in + "held.eml.files/held.pdf") != std::string::npos; }, 60s))
      << converter.Log();
  converter.Stop();
}

// A message whose folder merges its parts: an HTML body, a text and a picture
// attachment come out as one PDF with a bookmark per part, and nothing of the
// split stays in the input folder.
TEST(MailRun, MergedMessageBecomesOnePdfWithABookmarkPerPart) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.root + "DEF_FOLDERS/IN/";
  const std::string out = converter.root + "DEF_FOLDERS/OUT/";
  const std::string error = converter.root + "DEF_FOLDERS/ERROR/";
  const std::string png = platform::text::Base64Encode(kRedSquarePng);
  const std::string message =
      "From: sender@example.org\r\nSubject: harvest\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
      "<html><body><p>Orchard blossom report</p></body></html>\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
      "Quince tally seventeen\r\n"
      "--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"pixel.png\"\r\n\r\n" + png + "\r\n--b--\r\n";
  const std::string ticket =
      "[JO]\r\nJobType=PDF\r\n[EMAIL]\r\nConvertMessageBody=1\r\nConvertMessageHeaders=0\r\n"
      "ConvertAttachments=1\r\nMergeBodyAndAttachments=1\r\nGroupInOneFolder=0\r\n";
  DropMessage(in, "merged.eml", ticket, message);

  const bool done = WaitFor([&] {
    // The job's end line follows its result and the removal of its input.
    return platform::fs::FileExists(out + "merged.pdf") && Names(in).empty() &&
           converter.Log().find("End converting: " + in + "merged.eml") != std::string::npos;
  }, 120s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "out: " << testing::PrintToString(Names(out)) << "\nin: " << testing::PrintToString(Names(in))
                    << "\nerror: " << testing::PrintToString(Names(error)) << "\n" << log << ReadAll(converter.output);
  // The merged result alone: the parts' own results went with the merge.
  EXPECT_EQ(Names(out), std::vector<std::string>{"merged.pdf"}) << log;
  EXPECT_TRUE(Names(error).empty()) << log;
  const std::string pdf = out + "merged.pdf";
  const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", pdf});
  EXPECT_EQ(check.code, 0) << check.output;
  const tessatest::RunResult json = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=outlines", pdf});
  ASSERT_EQ(json.code, 0) << json.output;
  const size_t body = json.output.find("\"title\": \"Message body\""),
               notes = json.output.find("\"title\": \"notes.txt\""),
               pixel = json.output.find("\"title\": \"pixel.png\"");
  ASSERT_NE(body, std::string::npos) << json.output;
  EXPECT_NE(notes, std::string::npos) << json.output;
  EXPECT_NE(pixel, std::string::npos) << json.output;
  EXPECT_LT(body, std::min(notes, pixel)) << json.output;
  size_t titles = 0;
  for (size_t at = json.output.find("\"title\""); at != std::string::npos; at = json.output.find("\"title\"", at + 1))
    ++titles;
  EXPECT_EQ(titles, 3u) << json.output;
  const tessatest::RunResult text = tessatest::Run({"/usr/bin/pdftotext", pdf, "-"});
  ASSERT_EQ(text.code, 0) << text.output;
  EXPECT_NE(text.output.find("Orchard blossom report"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Quince tally seventeen"), std::string::npos) << text.output;
  EXPECT_NE(log.find("End converting: " + in + "merged.eml"), std::string::npos) << log;
  converter.Stop();
}

// A message that carries another one: the outer body and the attached
// message's body both come out, grouped (the attached message's results in
// a folder of their own inside the group, none replacing the outer ones) and
// merged (the outer body first). Bounce notices carry the returned message
// whole or only its header lines; the notice is the message's own body.
TEST(MailRun, AMessageCarryingAnotherKeepsBothBodies) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();
  const std::string out = converter.Out();
  const std::string attached = "Content-Type: message/rfc822\r\n\r\n"
                               "From: inner@example.org\r\nSubject: inner\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/plain\r\n\r\nLantern inventory of the attached message\r\n";
  const std::string nested = "From: outer@example.org\r\nSubject: outer\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n"
                             "--o\r\nContent-Type: text/plain\r\n\r\nHarbour notice of the outer message\r\n"
                             "--o\r\n" + attached + "--o--\r\n";
  const auto report = [](const std::string& returned) {
    return "From: MAILER-DAEMON@example.org\r\nSubject: Undelivered Mail\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\r\n\r\n"
           "--r\r\nContent-Type: text/plain\r\n\r\nHarbour notice of the outer message\r\n"
           "--r\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.org\r\n\r\n"
           "Final-Recipient: rfc822; nobody@example.org\r\nAction: failed\r\nStatus: 5.1.1\r\n\r\n"
           "--r\r\n" + returned + "--r--\r\n";
  };
  const std::string headersOnly = "Content-Type: text/rfc822-headers\r\n\r\n"
                                  "From: inner@example.org\r\nSubject: inner\r\n\r\n";
  const std::string outerText = "Harbour notice of the outer message", innerText = "Lantern inventory of the attached message";
  struct Case {
    std::string name, message;
    bool merge, carriesBody;
  };
  const std::vector<Case> cases = {
      {"nested-grouped.eml", nested, false, true},
      {"nested-merged.eml", nested, true, true},
      {"bounce-grouped.eml", report(attached), false, true},
      {"bounce-merged.eml", report(attached), true, true},
      {"headers-grouped.eml", report(headersOnly), false, false},
  };
  for (const Case& c : cases) DropMessage(in, c.name, BodyTicket(c.merge), c.message);

  // The text of each PDF below a folder, by its path below the folder.
  const auto texts = [](const std::string& folder) {
    std::map<std::string, std::string> found;
    if (!platform::fs::DirectoryExists(folder)) return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.is_regular_file() && e.path().extension() == ".pdf")
        found[e.path().string().substr(folder.size())] = tessatest::Run({"/usr/bin/pdftotext", e.path().string(), "-"}).output;
    return found;
  };
  const bool done = WaitFor([&] {
    if (!Names(in).empty()) return false;
    for (const Case& c : cases)
      if (converter.Log().find("End converting: " + in + c.name) == std::string::npos) return false;
    return true;
  }, 180s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "in: " << testing::PrintToString(Names(in)) << "\nout: " << testing::PrintToString(Names(out))
                    << "\n" << log << ReadAll(converter.output);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.merge) {
      const std::string pdf = out + platform::fs::ChangeFileExt(c.name, ".pdf");
      const tessatest::RunResult text = tessatest::Run({"/usr/bin/pdftotext", pdf, "-"});
      ASSERT_EQ(text.code, 0) << text.output << log;
      const size_t outer = text.output.find(outerText), inner = text.output.find(innerText);
      ASSERT_NE(outer, std::string::npos) << text.output;
      ASSERT_NE(inner, std::string::npos) << text.output;
      EXPECT_LT(outer, inner) << text.output;
      continue;
    }
    // Grouped: the outer body keeps its result; the attached message's lies
    // in a folder of its own inside the group.
    const std::map<std::string, std::string> found = texts(out + c.name + "/");
    const auto body = found.find("body.pdf");
    ASSERT_NE(body, found.end()) << testing::PrintToString(found) << log;
    EXPECT_NE(body->second.find(outerText), std::string::npos) << body->second;
    EXPECT_EQ(body->second.find(innerText), std::string::npos) << body->second;
    size_t inner = 0;
    for (const auto& [path, text] : found)
      if (text.find(innerText) != std::string::npos) {
        ++inner;
        EXPECT_NE(path.find('/'), std::string::npos) << path;
      }
    EXPECT_EQ(inner, c.carriesBody ? 1u : 0u) << testing::PrintToString(found);
    EXPECT_EQ(log.find("Replaced: " + out + c.name), std::string::npos) << log;
  }
  converter.Stop();
}

// A converter killed outright while it splits a message: the instance its
// starter starts next clears the unfinished split, splits the message again
// and converts its parts; the splitter of the killed run is gone.
TEST(MailRun, ASplitCutShortByAKillIsDoneAgainByTheNextStart) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();
  // The splitter is held still while the converter is killed under it. A
  // loaded machine may let a split finish between seeing its splitter and
  // stopping it: that message then converts as any other, and the next one
  // is caught.
  std::vector<pid_t> splitter;
  std::string message;
  for (int attempt = 0; attempt < 5 && splitter.empty(); ++attempt) {
    message = "cut" + std::to_string(attempt) + ".eml";
    DropMessage(in, message, Ticket(true), MessageWithPdfs({"one.pdf", "two.pdf"}));
    const std::string lock = in + message + ".files/$lock.$$$";
    std::vector<pid_t> seen;
    // The splitter is the process told to write into the message's parts
    // folder: the parts' own paths lie in that folder too, and a process
    // converting a part once the split is done is no splitter.
    const std::string splitterWords = "-outfolder " + in + message + ".files/ ";
    const bool running = WaitFor([&] { return !(seen = kerneltest::LivePidsWithArgument(splitterWords)).empty() &&
                                              platform::fs::FileExists(lock); }, 60s);
    for (pid_t p : seen) ::kill(p, SIGSTOP);
    const bool held = running && platform::fs::FileExists(lock) &&
                      std::all_of(seen.begin(), seen.end(), [](pid_t p) { return kerneltest::IsLiveProcess(p); });
    if (held) {
      splitter = seen;
      break;
    }
    for (pid_t p : seen) ::kill(p, SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return Names(in).empty(); }, 120s)) << converter.Log();
  }
  ASSERT_FALSE(splitter.empty()) << "no split was caught in progress\n" << converter.Log();
  const pid_t killed = converter.ConverterPid();
  ASSERT_NE(killed, 0);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] {
    const pid_t now = converter.ConverterPid();
    return now != 0 && now != killed;
  }, 90s)) << ReadAll(converter.output);
  const std::string out = converter.Out() + message + "/";
  const bool done = WaitFor([&] { return Names(out).size() == 2 && Names(in).empty(); }, 120s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "out: " << testing::PrintToString(Names(out)) << "\nin: " << testing::PrintToString(Names(in))
                    << "\n" << log << ReadAll(converter.output);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"one.pdf", "two.pdf"}));
  for (const std::string& pdf : {out + "one.pdf", out + "two.pdf"})
    EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", pdf}).code, 0) << pdf;
  EXPECT_NE(log.find("Clearing the unfinished split of an earlier run: " + in + message + ".files/"), std::string::npos)
      << log;
  for (pid_t p : splitter) EXPECT_NE(::kill(p, 0), 0) << "splitter " << p << " survived";
  converter.Stop();
}

// A converter killed at each step of a part's end (stopped there by its
// stop file, then killed): the instance its starter starts next converts the
// part again as its message's part when it was still there, and a grouped
// part never again when it had gone, whatever its ticket's state; a merged
// message, still in the input folder, is split and merged again whole.
// Nothing is converted as a document of the folder's own beside the
// message's results, and a grouped message's end, cut short after its last
// part had gone, is finished from what it left: no parts folder stays.
TEST(MailRun, APartKilledAtEachStepOfItsEndIsConvertedOnceAsItsMessagesPart) {
#ifndef TESSA_STOP_POINTS
  GTEST_SKIP() << "this build has no stop points";
#endif
  tessatest::TempFolder stops("mailstop");
  const std::string stopFile = stops / "stop";
  RunningConverter converter("", {std::string(kernel::kStopFileVariable) + "=" + stopFile});
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();
  const std::string out = converter.Out();
  const std::string message = "From: sender@example.org\r\nSubject: tally\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                              "--b\r\nContent-Type: text/plain\r\n\r\nWillow ledger of the message\r\n"
                              "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
                              "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n" +
                              platform::text::Base64Encode(tessatest::MakeClassicPdf(1, "a", "Mail")) + "\r\n--b--\r\n";
  // Documents left anywhere below the input folder (tickets are none).
  const auto documentsIn = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(in))
      if (e.is_regular_file() && !platform::text::EndsText(".$$$", e.path().string())) found.push_back(e.path().string());
    return found;
  };
  const struct {
    const char* point;
    size_t checks;  // how often a grouped body is taken up: again only while it was there
  } steps[] = {
      {"job-end.before-removal", 2},
      {"job-end.between-removals", 1},
      {"job-end.after-removal", 1},
      {"job-end.before-message-end", 1},
  };
  std::vector<std::string> grouped, merged;
  for (const bool merge : {false, true})
    for (size_t i = 0; i < std::size(steps); ++i) {
      const std::string name = std::string(merge ? "merged" : "grouped") + std::to_string(i) + ".eml";
      SCOPED_TRACE(name + " " + steps[i].point);
      (merge ? merged : grouped).push_back(merge ? platform::fs::ChangeFileExt(name, ".pdf") : name);
      const std::string body = in + name + ".files/body.html";
      kerneltest::WriteAll(stopFile, std::string(steps[i].point) + " " + body);
      DropMessage(in, name, BodyTicket(merge), message);
      pid_t stopped = 0;
      ASSERT_TRUE(WaitFor([&] {
        stopped = converter.ConverterPid();
        const std::string stat = ReadAll("/proc/" + std::to_string(stopped) + "/stat");
        const size_t close = stat.rfind(')');
        return stopped != 0 && close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
      }, 120s)) << converter.Log();
      EXPECT_FALSE(platform::fs::FileExists(stopFile));
      ASSERT_EQ(::kill(stopped, SIGKILL), 0);
      ASSERT_TRUE(WaitFor([&] {
        const pid_t now = converter.ConverterPid();
        return now != 0 && now != stopped;
      }, 90s)) << ReadAll(converter.output);
      const std::string group = out + name + "/";
      const std::string result = merge ? out + platform::fs::ChangeFileExt(name, ".pdf") : group + "body.pdf";
      const bool done = WaitFor([&] {
        if (!documentsIn().empty()) return false;
        if (merge) return platform::fs::FileExists(result) && !platform::fs::FileExists(in + name);
        return platform::fs::FileExists(group + "body.pdf") && platform::fs::FileExists(group + "a.pdf") &&
               !platform::fs::DirectoryExists(in + name + ".files");
      }, 120s);
      const std::string log = converter.Log();
      ASSERT_TRUE(done) << "in: " << testing::PrintToString(documentsIn()) << "\nout: "
                        << testing::PrintToString(Names(out)) << "\n" << log << ReadAll(converter.output);
      if (!merge) {
        EXPECT_EQ(tessatest::Occurrences(log, "Checking file: " + body + " is"), steps[i].checks) << log;
      }
      EXPECT_EQ(tessatest::Occurrences(log, "Not a part of a mail message"), 0u) << log;
      const tessatest::RunResult text = tessatest::Run({"/usr/bin/pdftotext", result, "-"});
      const size_t ledger = text.output.find("Willow ledger of the message");
      EXPECT_NE(ledger, std::string::npos) << text.output;
      if (merge) {
        // The body once, then the attachment.
        EXPECT_EQ(tessatest::Occurrences(text.output, "Willow ledger of the message"), 1u) << text.output;
        EXPECT_LT(ledger, text.output.find("Page 1")) << text.output;
      }
    }
  // Only the messages' results: no part converted as a document of the folder.
  std::vector<std::string> results = grouped;
  results.insert(results.end(), merged.begin(), merged.end());
  std::sort(results.begin(), results.end());
  EXPECT_EQ(Names(out), results);
  for (const std::string& g : grouped) EXPECT_EQ(Names(out + g + "/"), (std::vector<std::string>{"a.pdf", "body.pdf"}));
  std::vector<std::string> messages;
  for (const std::string& r : results) messages.push_back(platform::fs::ChangeFileExt(r, ".eml"));
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(Names(converter.Orig()), messages);
  EXPECT_TRUE(Names(converter.Error()).empty());
  EXPECT_TRUE(Names(in).empty()) << testing::PrintToString(Names(in));
  converter.Stop();
}

// Parts that fail under one name, in one message and in two: every error
// copy stays, none replaces another.
TEST(MailRun, FailingPartsOfOneNameAllReachTheErrorFolder) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();
  const auto unnamed = [](const std::vector<std::string>& bodies) {
    std::string m = "From: sender@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                    "--b\r\nContent-Type: text/plain\r\n\r\nSee the parts.\r\n";
    for (const std::string& body : bodies)
      m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"attachment\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + platform::text::Base64Encode(body) + "\r\n";
    return m + "--b--\r\n";
  };
  DropMessage(in, "twice.eml", Ticket(false), unnamed({"first unknown part", "second unknown part"}));
  DropMessage(in, "again.eml", Ticket(true), unnamed({"third unknown part"}));
  const std::string error = converter.Error();
  std::vector<std::string> copies;
  const auto collect = [&] {
    copies.clear();
    for (const auto& e : std::filesystem::recursive_directory_iterator(error))
      if (e.is_regular_file()) copies.push_back(ReadAll(e.path().string()));
    std::sort(copies.begin(), copies.end());
  };
  const bool done = WaitFor([&] {
    if (!Names(in).empty() || !platform::fs::DirectoryExists(error)) return false;
    collect();
    return copies.size() >= 3;
  }, 120s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "in: " << testing::PrintToString(Names(in)) << "\n" << log << ReadAll(converter.output);
  for (const char* body : {"first unknown part", "second unknown part", "third unknown part"})
    EXPECT_NE(std::find(copies.begin(), copies.end(), body), copies.end()) << body << "\n" << log;
  converter.Stop();
}

// Names planted in the input folder by an account that may write there
// (nobody, when the test runs as root), each where a grouped message's parts
// are to go: every message fails into the error folder, the log says why,
// and nothing is written through the name.
TEST(MailRun, PlantedPartsFoldersLeaveTheirTargetsUntouched) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.root + "DEF_FOLDERS/IN/";
  const std::string error = converter.root + "DEF_FOLDERS/ERROR/";
  tessatest::TempFolder outside("mailoutside");
  kerneltest::WriteAll(outside / "keep.txt", "outside");
  kerneltest::WriteAll(outside / "$lock.$$$", "lock");
  const bool root = ::geteuid() == 0;
  // The planting account: nobody may write into the input folder, nowhere else.
  const auto plant = [&](std::vector<std::string> argv) {
    if (root) {
      // The way to the input folder is open to it (the test's own folders
      // from its temporary root down); the folder takes its names.
      kerneltest::OpenToEveryone(in, converter.base.path);
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const tessatest::RunResult r = tessatest::Run(argv);
    ASSERT_EQ(r.code, 0) << r.output;
  };
  struct Case {
    std::string message;
    std::vector<std::string> plant;
  };
  const std::vector<Case> cases = {
      {"link.eml", {"/bin/ln", "-s", outside.path(), in + "link.eml.files"}},
      {"foreign.eml", {"/bin/mkdir", in + "foreign.eml.files"}},
  };
  for (const Case& c : cases) plant(c.plant);
  for (const Case& c : cases) DropMessage(in, c.message, Ticket(true), MessageWithPdfs({"a.pdf"}));

  // (A file planted under the name would itself be taken as a document; the
  // splitter's own tests cover it.)
  // Each failed message by its own name: a copy still being written into
  // ERROR sits there under a hidden temporary name first.
  const bool done = WaitFor([&] {
    for (const Case& c : cases) {
      if (c.message == "foreign.eml" && !root) continue;
      if (!platform::fs::FileExists(error + c.message)) return false;
    }
    return true;
  }, 120s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "in: " << testing::PrintToString(Names(in)) << "\nerror: " << testing::PrintToString(Names(error))
                    << "\n" << log << ReadAll(converter.output);
  for (const Case& c : cases) {
    if (c.message == "foreign.eml" && !root) continue;  // the folder is ours then, and the split uses it
    SCOPED_TRACE(c.message);
    EXPECT_NE(log.find("Error: the parts folder is not the converter's own, nothing is written into it"),
              std::string::npos) << log;
    EXPECT_NE(log.find("): " + in + c.message), std::string::npos) << log;
    EXPECT_TRUE(platform::fs::FileExists(error + c.message));
  }
  EXPECT_EQ(Names(outside.path()), (std::vector<std::string>{"$lock.$$$", "keep.txt"}));
  EXPECT_EQ(ReadAll(outside / "keep.txt"), "outside");
  if (root) {
    EXPECT_TRUE(Names(in + "foreign.eml.files/").empty());
  }
  converter.Stop();
}

// Related groups whose root is not their first part, and report parts that
// carry no name, as a user drops them: each body shows its root's text with
// its picture, each report part arrives as text, and the one part that
// cannot convert reaches the error folder under its message's name.
TEST(MailRun, RelatedRootsAndReportPartsArriveAsEveryReaderShowsThem) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();
  const std::string out = converter.Out();
  const std::string error = converter.Error();
  using mailtest::HtmlPart;
  using mailtest::RelatedMessage;
  const auto picture = [](const std::string& headers) { return mailtest::PngPart(kRedSquarePng, headers); };
  const std::string shown = "<p>Pelican ledger of the root</p><img src=\"cid:pic@x\" width=\"64\" height=\"64\">";
  const std::string typed =
      RelatedMessage("; type=\"text/html\"", {picture("Content-Location: image1\r\n"),
                                               HtmlPart("", "<p>Pelican ledger of the root</p><img src=\"image1\">")});
  struct Related {
    std::string name, message;
    bool merge;
  };
  const std::vector<Related> groups = {
      {"related-type.eml", typed, false},
      {"related-type-merged.eml", typed, true},
      {"related-start.eml",
       RelatedMessage("; type=\"text/html\"; start=\"<root@x>\"",
                      {picture("Content-ID: <pic@x>\r\n"), HtmlPart("Content-ID: <decoy@x>\r\n", "<p>Decoy page</p>"),
                       HtmlPart("Content-ID: <root@x>\r\n", shown)}),
       false},
      {"related-first.eml", RelatedMessage("", {HtmlPart("", shown), picture("Content-ID: <pic@x>\r\n")}), false},
  };
  for (const Related& g : groups) DropMessage(in, g.name, BodyTicket(g.merge), g.message);
  const std::string opaque = "opaque bytes of no kind";
  const std::string report =
      "From: MAILER-DAEMON@example.org\r\nSubject: Undelivered Mail\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\r\n\r\n"
      "--r\r\nContent-Type: text/plain\r\n\r\nHarbour notice of the report\r\n"
      "--r\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.org\r\n\r\n"
      "Final-Recipient: rfc822; nobody@example.org\r\nAction: failed\r\nStatus: 5.5.0\r\n"
      "Diagnostic-Code: smtp; 550 Requested action not taken\r\n"
      "--r\r\nContent-Type: message/disposition-notification\r\n\r\n"
      "Disposition: manual-action/MDN-sent-manually; displayed\r\n"
      "--r\r\nContent-Type: message/feedback-report\r\n\r\nFeedback-Type: abuse\r\nUser-Agent: Heronmail\r\n"
      "--r\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: inner@example.org\r\nSubject: Kestrel returned\r\n"
      "--r\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      platform::text::Base64Encode(opaque) + "\r\n--r--\r\n";
  DropMessage(in, "report.eml", BodyTicket(false), report);

  const auto converted = [&](const std::string& name) {
    return converter.Log().find("End converting: " + in + name) != std::string::npos;
  };
  const bool done = WaitFor([&] {
    if (!Names(in).empty() || !platform::fs::FileExists(error + "report.eml - attachment")) return false;
    for (const Related& g : groups)
      if (!converted(g.name)) return false;
    return converted("report.eml");
  }, 180s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "in: " << testing::PrintToString(Names(in)) << "\nout: " << testing::PrintToString(Names(out))
                    << "\nerror: " << testing::PrintToString(Names(error)) << "\n" << log << ReadAll(converter.output);
  const auto textOf = [](const std::string& pdf) {
    const tessatest::RunResult r = tessatest::Run({"/usr/bin/pdftotext", pdf, "-"});
    EXPECT_EQ(r.code, 0) << pdf << r.output;
    return r.output;
  };
  for (const Related& g : groups) {
    SCOPED_TRACE(g.name);
    const std::string pdf = g.merge ? out + platform::fs::ChangeFileExt(g.name, ".pdf") : out + g.name + "/body.pdf";
    const std::string text = textOf(pdf);
    EXPECT_NE(text.find("Pelican ledger of the root"), std::string::npos) << text << log;
    EXPECT_EQ(text.find("Decoy page"), std::string::npos) << text;
    // The picture is drawn in the body, not delivered beside it.
    const tessatest::RunResult images = tessatest::Run({"/usr/bin/pdfimages", "-list", pdf});
    EXPECT_GE(tessatest::Occurrences(images.output, " image "), 1u) << images.output;
    if (!g.merge) {
      for (const std::string& n : Names(out + g.name + "/")) EXPECT_TRUE(n == "body.pdf" || n == "text.pdf") << n;
    }
  }
  const std::string group = out + "report.eml/";
  EXPECT_EQ(Names(group), (std::vector<std::string>{"body.pdf", "delivery-status.pdf", "disposition-notification.pdf",
                                                     "feedback-report.pdf", "rfc822-headers.pdf"}))
      << log;
  const std::pair<const char*, std::vector<std::string>> texts[] = {
      {"body.pdf", {"Harbour notice of the report"}},
      {"delivery-status.pdf", {"5.5.0", "550 Requested action not taken"}},
      {"disposition-notification.pdf", {"MDN-sent-manually"}},
      {"feedback-report.pdf", {"Heronmail"}},
      {"rfc822-headers.pdf", {"Kestrel returned"}},
  };
  for (const auto& [pdf, wanted] : texts) {
    const std::string text = textOf(group + pdf);
    for (const std::string& w : wanted) EXPECT_NE(text.find(w), std::string::npos) << pdf << ": " << text;
  }
  // The one failure, whole, under its message's name; nothing else of these
  // messages failed.
  EXPECT_EQ(Names(error), std::vector<std::string>{"report.eml - attachment"});
  EXPECT_EQ(ReadAll(error + "report.eml - attachment"), opaque);
  converter.Stop();
}

namespace {
// "merged.eml": the PDF attachments, merged into one PDF without the body.
void DropMergedMessage(const std::string& in, const std::vector<std::string>& parts) {
  DropMessage(in, "merged.eml",
              "[JO]\r\nJobType=PDF\r\n[EMAIL]\r\nConvertMessageBody=0\r\nConvertMessageHeaders=0\r\n"
              "ConvertAttachments=1\r\nMergeBodyAndAttachments=1\r\nGroupInOneFolder=0\r\n",
              MessageWithPdfs(parts));
}
}  // namespace

// LimitConversions 2 and a message of three attachments merged into one
// PDF: the message is a job under way until its last part has ended, so its
// parts are taken past the limit and it ends whole in this instance; only
// then is the instance restarted, and nothing of it is split, returned or
// converted again.
TEST(MailRun, AMergedMessageEndsWholeBeforeTheRestartOfTheLimitOfConversions) {
  RunningConverter converter("LimitConversions=2\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  const std::vector<std::string> parts{"a.pdf", "b.pdf", "c.pdf"};
  DropMergedMessage(in, parts);
  const std::string reason = "] Restarting Tessaline after 3 conversions (LimitConversions=2)\r\n";
  const bool done = WaitFor([&] {
    return platform::fs::FileExists(out + "merged.pdf") && Names(in).empty() &&
           tessatest::Occurrences(converter.Log(), "] Tessaline version: ") == 2u;
  }, 180s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "out: " << testing::PrintToString(Names(out)) << "\nin: " << testing::PrintToString(Names(in))
                    << "\n" << log << ReadAll(converter.output);
  EXPECT_EQ(Names(out), std::vector<std::string>{"merged.pdf"}) << log;
  const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", out + "merged.pdf"});
  EXPECT_EQ(check.code, 0) << check.output;
  const tessatest::RunResult pages = tessatest::Run({"/usr/bin/qpdf", "--show-npages", out + "merged.pdf"});
  EXPECT_EQ(pages.output, "6\n") << pages.output;
  for (const std::string& part : parts)
    EXPECT_EQ(tessatest::Occurrences(log, "] Converting: " + in + "merged.eml.files/" + part + " to PDF\r\n"), 1u)
        << part << "\n" << log;
  EXPECT_EQ(tessatest::Occurrences(log, "] Converting: " + in + "merged.eml\r\n"), 1u) << log;
  // The restart came once the message had ended, for the limit.
  const size_t restart = log.find(reason);
  ASSERT_NE(restart, std::string::npos) << log;
  EXPECT_LT(log.find("] End converting: " + in + "merged.eml"), restart) << log;
  EXPECT_EQ(tessatest::Occurrences(log, "Returned to input folder: "), 0u) << log;
  EXPECT_TRUE(Names(converter.Error()).empty()) << log;
  converter.Stop();
}

// The same limit, the merged message first in its folder's listing and a
// backlog of documents after it: the instance takes the message and no more
// of the backlog than its limit lets it, and holds the rest in that listing.
// The folder that holds the message is still listed again for the parts
// folder its split makes, so the message ends whole before the restart,
// and the next instances convert the rest of the backlog, each document
// once.
TEST(MailRun, AMergedMessageAheadOfABacklogEndsWholeBeforeTheRestartOfTheLimitOfConversions) {
  RunningConverter converter("LimitConversions=2\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  // All of it in place before the first pass lists the folder, in the
  // order of the names.
  converter.Stop();
  ::setenv("TESSALINE_REGISTRY", (converter.root + "registry").c_str(), 1);
  config::LoadProgramPaths();
  {
    const std::string file = config::FolderConfigFileName("default");
    config::JobOptions job;
    config::ReadFolderConfig(file, job);
    job.sortOrder = 2;
    config::WriteFolderConfig(file, job);
  }
  const std::string in = converter.In(), out = converter.Out();
  const std::vector<std::string> parts{"a.pdf", "b.pdf", "c.pdf"};
  DropMergedMessage(in, parts);
  std::vector<std::string> backlog;
  for (int i = 1; i <= 4; ++i) {
    backlog.push_back("z" + std::to_string(i) + ".ps");
    kerneltest::WriteAll(in + backlog.back(), "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Backlog " +
                                                  std::to_string(i) + ") show showpage\n");
  }
  converter.output = converter.base.path + "second-run.out";
  converter.Start();
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const bool done = WaitFor([&] {
    return platform::fs::FileExists(out + "merged.pdf") && converter.EachFiledOnce(backlog) && Names(in).empty();
  }, 240s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "out: " << testing::PrintToString(Names(out)) << "\nin: " << testing::PrintToString(Names(in))
                    << "\n" << log << ReadAll(converter.output);
  for (const std::string& part : parts)
    EXPECT_EQ(tessatest::Occurrences(log, "] Converting: " + in + "merged.eml.files/" + part + " to PDF\r\n"), 1u)
        << part << "\n" << log;
  EXPECT_EQ(tessatest::Occurrences(log, "] Converting: " + in + "merged.eml\r\n"), 1u) << log;
  const size_t restart = log.find("] Restarting Tessaline after ");
  ASSERT_NE(restart, std::string::npos) << log;
  EXPECT_LT(log.find("] End converting: " + in + "merged.eml"), restart) << log;
  for (const std::string& name : backlog) {
    EXPECT_EQ(tessatest::Occurrences(log, "] Converting: " + in + name + " to PDF\r\n"), 1u) << name << "\n" << log;
    const tessatest::RunResult check =
        tessatest::Run({"/usr/bin/qpdf", "--check", out + platform::fs::ChangeFileExt(name, ".pdf")});
    EXPECT_EQ(check.code, 0) << name << check.output;
  }
  EXPECT_EQ(tessatest::Occurrences(log, "Returned to input folder: "), 0u) << log;
  EXPECT_TRUE(Names(converter.Error()).empty()) << log;
  converter.Stop();
}

namespace {

// A PostScript document of the given pages, each showing words.
std::string PostScript(int pages, const std::string& words) {
  std::string ps = "%!PS\n";
  for (int i = 1; i <= pages; ++i)
    ps += "/Helvetica findfont 20 scalefont setfont 72 700 moveto (" + words + " " + std::to_string(i) + ") show showpage\n";
  return ps;
}

std::string Attachment(const std::string& name, const std::string& type, const std::string& bytes) {
  return "--b\r\nContent-Type: " + type + "\r\nContent-Transfer-Encoding: base64\r\n" +
         (name.empty() ? "" : "Content-Disposition: attachment; filename=\"" + name + "\"\r\n") + "\r\n" +
         platform::text::Base64Encode(bytes) + "\r\n";
}

// The files below a folder, by their paths below it.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> found;
  if (!platform::fs::DirectoryExists(folder)) return found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) found.push_back(e.path().string().substr(folder.size()));
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// Parts of one message named alike, by their type (a text body, then
// nameless HTML, text and two pictures) and by their sender (report.txt and
// report.ps, and "_body.html", which the merge would take for the body),
// grouped, grouped keeping the extension, and merged; and, page
// by page as JPEG, "scan.ps" of eleven pages beside "scan1.ps" (page 11 of
// the one and page 1 of the other would both be "scan11.jpg") and the two
// pictures: every part arrives, none replacing another.
TEST(MailRun, PartsNamedAlikeAllArriveAndNoneReplacesAnother) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  const std::string gif = *platform::text::Base64Decode("R0lGODlhAgACAIAAAP8AAAAAACwAAAAAAgACAAACAoRRADs=");
  const std::string alike =
      "From: sender@example.org\r\nSubject: alike\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nHeron main body\r\n"
      "--b\r\nContent-Type: text/html\r\n\r\n<p>Heron markup part</p>\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nHeron plain part\r\n" +
      Attachment("", "image/png", kRedSquarePng) + Attachment("", "image/gif", gif) +
      Attachment("report.txt", "text/plain", "Heron report text") +
      Attachment("report.ps", "application/postscript", PostScript(1, "Heron report postscript")) +
      Attachment("_body.html", "text/html", "<p>Heron attached page</p>") + "--b--\r\n";
  const std::vector<std::string> words = {"Heron main body", "Heron markup part", "Heron plain part",
                                          "Heron report text", "Heron report postscript", "Heron attached page"};
  const std::string kept = "[JO]\r\nJobType=PDF\r\nKOFE=1\r\n[EMAIL]\r\nConvertMessageBody=1\r\nConvertMessageHeaders=0\r\n"
                           "ConvertAttachments=1\r\nMergeBodyAndAttachments=0\r\nGroupInOneFolder=1\r\n";
  const std::string pages = "[JO]\r\nJobType=JPG\r\nImageDevice=jpeg\r\nFileNameSuffix=%d\r\n[EMAIL]\r\n"
                            "ConvertMessageBody=0\r\nConvertMessageHeaders=0\r\nConvertAttachments=1\r\n"
                            "MergeBodyAndAttachments=0\r\nGroupInOneFolder=1\r\n";
  const std::string scans = "From: sender@example.org\r\nSubject: scans\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n" +
                            Attachment("scan.ps", "application/postscript", PostScript(11, "Scan")) +
                            Attachment("scan1.ps", "application/postscript", PostScript(1, "Other scan")) +
                            Attachment("", "image/png", kRedSquarePng) + Attachment("", "image/gif", gif) + "--b--\r\n";
  DropMessage(in, "grouped.eml", BodyTicket(false), alike);
  DropMessage(in, "kept.eml", kept, alike);
  DropMessage(in, "merged.eml", BodyTicket(true), alike);
  DropMessage(in, "scans.eml", pages, scans);
  const std::vector<std::string> messages = {"grouped.eml", "kept.eml", "merged.eml", "scans.eml"};

  const bool done = WaitFor([&] {
    if (!Names(in).empty()) return false;
    for (const std::string& m : messages)
      if (converter.Log().find("End converting: " + in + m) == std::string::npos) return false;
    return true;
  }, 240s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "in: " << testing::PrintToString(Names(in)) << "\nout: " << testing::PrintToString(FilesBelow(out))
                    << "\n" << log << ReadAll(converter.output);
  EXPECT_EQ(log.find("Replaced: "), std::string::npos) << log;
  EXPECT_TRUE(Names(converter.Error()).empty()) << log;
  // Every part's words and both pictures, whichever file holds them.
  const auto judge = [&](const std::vector<std::string>& pdfs) {
    std::string text, listed;
    std::set<std::pair<int, int>> pictures;  // width and height of each image drawn
    for (const std::string& pdf : pdfs) {
      const tessatest::RunResult t = tessatest::Run({"/usr/bin/pdftotext", pdf, "-"});
      EXPECT_EQ(t.code, 0) << pdf << t.output;
      text += t.output;
      const std::string list = tessatest::Run({"/usr/bin/pdfimages", "-list", pdf}).output;
      listed += pdf + "\n" + list;
      std::istringstream lines(list);
      for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string page, number, type;
        int width = 0, height = 0;
        if (fields >> page >> number >> type >> width >> height && type == "image") pictures.insert({width, height});
      }
    }
    for (const std::string& w : words) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    // The red square and the two-pixel picture.
    EXPECT_EQ(pictures.count({16, 16}), 1u) << listed;
    EXPECT_EQ(pictures.count({2, 2}), 1u) << listed;
  };
  for (const char* group : {"grouped.eml/", "kept.eml/"}) {
    SCOPED_TRACE(group);
    std::vector<std::string> pdfs;
    for (const std::string& f : FilesBelow(out + group)) pdfs.push_back(out + group + f);
    EXPECT_EQ(pdfs.size(), 8u) << testing::PrintToString(FilesBelow(out + group));
    judge(pdfs);
  }
  // Keeping the extension, the parts keep their names.
  for (const char* name : {"text.html.pdf", "text.txt.pdf", "image.png.pdf", "image.gif.pdf", "report.txt.pdf",
                           "report.ps.pdf"})
    EXPECT_TRUE(platform::fs::FileExists(out + "kept.eml/" + name)) << name;
  judge({out + "merged.pdf"});
  // Twelve pages and the two pictures, each a JPEG of its own.
  const std::vector<std::string> jpegs = FilesBelow(out + "scans.eml/");
  EXPECT_EQ(jpegs.size(), 14u) << testing::PrintToString(jpegs);
  std::multiset<std::string> sizes;
  for (const std::string& jpeg : jpegs) {
    const tessatest::RunResult id = tessatest::Run({"/usr/bin/identify", "-format", "%m %wx%h", out + "scans.eml/" + jpeg});
    EXPECT_EQ(id.output.substr(0, 5), "JPEG ") << jpeg;
    sizes.insert(id.output.substr(id.output.find(' ') + 1));
  }
  EXPECT_EQ(sizes.count("16x16"), 1u) << testing::PrintToString(sizes);
  EXPECT_EQ(sizes.count("2x2"), 1u) << testing::PrintToString(sizes);
  converter.Stop();
}
