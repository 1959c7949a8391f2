// The converter as a process: the `make run` root, many documents at once,
// read-only and full result folders, stop by signal, the status protocol
// between two processes and the starter service.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

#include "converter/kernel/tests/ServiceDump.h"
#include "tests/support/InstallRoot.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/Messenger.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/RunSet.h"
#include "tests/support/PdfCorpus.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/fs.h"

namespace kernel {
namespace {

using kerneltest::ReadAll;
using kerneltest::WaitFor;
using kerneltest::WriteAll;
using namespace std::chrono_literals;

// A root for the test server: the tests' kinds by extension, short delays.
struct ServerRoot : kerneltest::Root {
  explicit ServerRoot(int stopTimeout = 2) {
    WriteAll(path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n[MSWORD]\r\nEnabled=1\r\n[MSEXCEL]\r\nEnabled=1\r\n");
    kerneltest::Server install = kerneltest::StartProgram({KERNEL_TEST_SERVER, "-installlt"}, path + "install.out");
    EXPECT_EQ(install.Wait(), 0) << ReadAll(path + "install.out");
    {
      platform::ini::TIniFile ini(path + "tessaline.ini");
      ini.WriteInteger("Main", "TotalThreadsLimit", 8);
      ini.WriteInteger("Main", "ScanningDelay", 100);
      ini.WriteInteger("Main", "StopTimeout", stopTimeout);
    }
    config::LoadProgramPaths();
    config::inFoldersIDA list;
    config::ReadInputFolderList(list);
    EXPECT_EQ(list.size(), 1u);
    const std::string file = config::FolderConfigFileName("default");
    config::JobOptions job;
    config::ReadFolderConfig(file, job);
    job.filesToList = 50;
    job.ProcessAllFiles = false;
    job.ametki.clear();
    for (auto [ext, kind] : {std::pair{".CP", "PSPDF"}, {".FAIL", "RTFTXT"}, {".STUCK", "WORD"}, {".PARK", "EXCEL"}}) {
      config::metka m;
      config::MakeAssociation(config::ParserId(kind), std::string("test ") + kind, config::kTestExtension, 0, 0, ext,
                              config::kTestNone, 0, 0, "", "", m);
      job.ametki.push_back(m);
    }
    config::WriteFolderConfig(file, job);
  }
  kerneltest::Server Run(std::vector<std::string> env = {}, std::vector<std::string> wrapper = {}) {
    wrapper.push_back(KERNEL_TEST_SERVER);
    wrapper.push_back("-service");
    env.push_back("TESSALINE_REGISTRY=" + path + "registry");
    return kerneltest::StartProgram(wrapper, path + "server.out", env);
  }
  // Whatever the sanitizers of the build report in the servers fails the test.
  ~ServerRoot() {
    for (const char* file : {"server.out", "install.out"}) {
      const std::string out = ReadAll(path + file);
      for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(out.find(report), std::string::npos) << file << ":\n" << out;
    }
  }
  bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
  std::string LockFile() const { return path + "configs/locks/TessalineSRV.lock"; }
};

std::string Content(int i) { return "document " + std::to_string(i) + "\n" + std::string(size_t(i % 97) * 37, char('a' + i % 26)); }

bool NoProcessWithArgument(const std::string& word) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string cmd = ReadAll(e.path().string() + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    if (cmd.find(word) != std::string::npos) return false;
  }
  return true;
}

// The stuck job's sleep, in seconds, as a word that no other run's sleep
// holds: test programs of other build trees may run beside this one.
std::string SleepMarker(int seconds) {
  char word[32];
  std::snprintf(word, sizeof word, "%d.%08d", seconds, int(::getpid()));
  return word;
}

void Send(std::string_view box, std::string_view line) { SendToBox(box, line); }

// "[h:mm:ss AM]" and "[hh:mm:ss PM]" stamps read "[T]".
std::string MaskTimes(const std::string& text) {
  const auto isTime = [](std::string_view t) {
    const size_t h = t.size() == 10 ? 1 : 2;
    if (t.size() != h + 9) return false;
    for (size_t k = 0; k < t.size(); ++k) {
      const char c = t[k];
      const bool ok = k == h || k == h + 3 ? c == ':'
                      : k == h + 6          ? c == ' '
                      : k == h + 7          ? c == 'A' || c == 'P'
                      : k == h + 8          ? c == 'M'
                                            : c >= '0' && c <= '9';
      if (!ok) return false;
    }
    return true;
  };
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text[at] == '[' ? text.find(']', at) : std::string::npos;
    if (end != std::string::npos && isTime(std::string_view(text).substr(at + 1, end - at - 1))) {
      out += "[T]";
      at = end + 1;
    } else {
      out += text[at++];
    }
  }
  return out;
}

TEST(MakeRun, NewUserDocumentsAreConvertedOrFiledWithTheirReasons) {
  kerneltest::Root base;  // only for its temporary folder
  const std::string root = base.path + "run/";
  const std::string output = base.path + "run.out";
  kerneltest::Server run = kerneltest::StartProgram(
      {"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-main", TESSA_BINARY_DIR}, output,
      {"TESSALINE_RUN_ROOT=" + root});
  // Before its banner the script lays out the root, starts the print server
  // and the bus and installs the printer: minutes on a busy machine.
  ASSERT_TRUE(WaitFor([&] { return ReadAll(output).find("Input folders:") != std::string::npos; }, 180s)) << ReadAll(output);
  const std::string printed = ReadAll(output);
  EXPECT_NE(printed.find("Drop documents into: " + root + "DEF_FOLDERS/IN/"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Log file:            " + root + "LogFiles/"), std::string::npos) << printed;
  // The resource writer laid out the rules and cover pages; the private print
  // server holds the converter's printer.
  EXPECT_TRUE(platform::fs::FileExists(root + "tessaline.inc"));
  EXPECT_TRUE(platform::fs::FileExists(root + "resources/coverpages/generic.cov"));
  EXPECT_NE(printed.find("Print server:        CUPS_SERVER=" + root + "cups/cups.sock"), std::string::npos) << printed;
  tessatest::RunOptions client;
  client.environment = {"CUPS_SERVER=" + root + "cups/cups.sock"};
  const tessatest::RunResult queues = tessatest::Run({"/usr/bin/lpstat", "-v"}, client);
  EXPECT_NE(queues.output.find("Varnel_Converter"), std::string::npos) << queues.output;
  const std::string in = root + "DEF_FOLDERS/IN/";
  // A kind whose application this machine never has (the office suite that
  // make run enables would take a word-processor file, a Word Pro document
  // or a 1-2-3 worksheet).
  WriteAll(in + "flyer.pub", "not really a publication");
  WriteAll(in + "paper.pdf", tessatest::MakeClassicPdf(2, "Paper", "Kernel"));
  WriteAll(in + "odd.xyz", "whatever");
  // A picture the toolkit cannot read itself goes to the system's image tool,
  // which the layout registers as the image add-on.
  const std::string webp = base.path + "photo.webp";
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "64x48", "gradient:red-blue", webp}).code, 0);
  kerneltest::Drop(in, "photo.webp", ReadAll(webp));
  const std::string error = root + "DEF_FOLDERS/ERROR/";
  const std::string out = root + "DEF_FOLDERS/OUT/";
  // A job's end line follows its result.
  const auto logText = [&] {
    std::string all;
    for (const std::string& n : kerneltest::Names(root + "LogFiles/")) all += ReadAll(root + "LogFiles/" + n);
    return all;
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        return kerneltest::Names(error).size() == 2 && kerneltest::Names(out).size() == 2 &&
               logText().find("] End converting: " + in + "paper.pdf | time=") != std::string::npos;
      },
      90s))
      << ReadAll(output);
  EXPECT_EQ(kerneltest::Names(error), (std::vector<std::string>{"flyer.pub", "odd.xyz"}));
  // The PDF went through the output pipeline; an outside reader judges it.
  const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", out + "paper.pdf"});
  EXPECT_EQ(check.code, 0) << check.output;
  const tessatest::RunResult images = tessatest::Run({"/usr/bin/pdfimages", "-list", out + "photo.pdf"});
  EXPECT_EQ(images.code, 0) << images.output;
  EXPECT_NE(images.output.find("   64    48 "), std::string::npos) << images.output;
  const std::string log = logText();
  EXPECT_NE(log.find("] Microsoft Publisher parser is not enabled: " + in + "flyer.pub\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Converting: " + in + "paper.pdf to PDF\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] End converting: " + in + "paper.pdf | time="), std::string::npos) << log;
  EXPECT_NE(log.find("] Unknown file type: " + in + "odd.xyz\r\n"), std::string::npos) << log;
  EXPECT_TRUE(WaitFor([&] { return kerneltest::Names(in).empty(); }, 60s));
  EXPECT_TRUE(WaitFor([&] { return kerneltest::Root::JobFoldersIn(root + "temp/VRTL/").empty(); }, 60s));
  // A second start on the running root says so before any banner, and fails.
  kerneltest::Server second = kerneltest::StartProgram(
      {"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-main", TESSA_BINARY_DIR}, base.path + "second.out",
      {"TESSALINE_RUN_ROOT=" + root});
  EXPECT_EQ(second.Wait(60), 1);
  EXPECT_EQ(ReadAll(base.path + "second.out"), "Tessaline is already running on " + root.substr(0, root.size() - 1) + "\n");
  ::kill(run.child.Pid(), SIGTERM);
  EXPECT_EQ(run.Wait(60), 0);
  EXPECT_FALSE(std::filesystem::exists(root + "configs/locks/TessalineSRV.lock"));
}

// Ctrl-C while a long document renders: the document goes back to the
// input folder, nothing is filed as failed, and the next run converts it.
TEST(MakeRun, CtrlCReturnsTheJobItCutShortAndTheNextRunConvertsIt) {
  kerneltest::RunningConverter converter("ScanningDelay=50\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string document = kerneltest::LongPostScript(tessatest::ScaledSeconds(20));
  WriteAll(converter.In() + "long.ps", document);
  ASSERT_TRUE(WaitFor([&] { return converter.Rendering(); }, 120s)) << converter.Log();
  ::kill(converter.run.child.Pid(), SIGINT);
  EXPECT_EQ(converter.run.Wait(120), 0) << ReadAll(converter.output);
  EXPECT_NE(converter.Log().find("] Returned to input folder: " + converter.In() + "long.ps\r\n"), std::string::npos)
      << converter.Log();
  EXPECT_EQ(ReadAll(converter.In() + "long.ps"), document);
  EXPECT_TRUE(kerneltest::Names(converter.Error()).empty()) << converter.Log();
  EXPECT_FALSE(converter.Rendering());

  converter.output = converter.base.path + "second-run.out";
  converter.Start();
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  EXPECT_TRUE(WaitFor([&] { return platform::fs::FileExists(converter.Out() + "long.pdf"); }, 180s)) << converter.Log();
  const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", converter.Out() + "long.pdf"});
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_TRUE(WaitFor([&] { return kerneltest::Names(converter.In()).empty(); }, 60s));
  EXPECT_TRUE(kerneltest::Names(converter.Error()).empty()) << converter.Log();
  converter.Stop();
}

// Starts the converter again on its root, what it prints in a file of its
// own; what it printed once it is ready (empty, and a failure, when not).
std::string RestartedBanner(kerneltest::RunningConverter& converter) {
  converter.output = converter.base.path + "second-run.out";
  converter.Start();
  if (!converter.Ready()) {
    ADD_FAILURE() << ReadAll(converter.output);
    return {};
  }
  return ReadAll(converter.output);
}

// A folder added by hand as the README tells it (its line in the folder list
// and its file named by the ID in capitals) is watched after the next start
// and named in the banner beside the default folder; a line whose file is
// missing is not, and the log says which file it waits for.
TEST(MakeRun, TheBannerNamesEveryWatchedFolderAndAFolderAddedByHandConverts) {
  kerneltest::RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  converter.Stop();
  const std::string hand = converter.base.path + "hand/", gone = converter.base.path + "gone/";
  ASSERT_TRUE(platform::fs::ForceDirectories(hand + "IN/"));
  const std::string configs = converter.root + "configs/";
  std::string settings = ReadAll(configs + "DEFAULT.cfg");
  ASSERT_NE(settings.find(converter.root + "DEF_FOLDERS/"), std::string::npos);
  settings = platform::text::ReplaceAll(settings, converter.root + "DEF_FOLDERS/", hand);
  WriteAll(configs + "HAND.cfg", settings);
  WriteAll(configs + "inputFolders.cfg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<inputFolders>\n"
                                         "  <FOLDER Name=\"" + converter.In() + "\" ID=\"default\" />\n"
                                         "  <FOLDER Name=\"" + hand + "IN/\" ID=\"hand\" />\n"
                                         "  <FOLDER Name=\"" + gone + "IN/\" ID=\"gone\" />\n"
                                         "</inputFolders>\n");
  const std::string printed = RestartedBanner(converter);
  ASSERT_FALSE(printed.empty());
  EXPECT_NE(printed.find("  Drop documents into: " + converter.In() + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n  Also watched:        " + hand + "IN/\n  Log file:"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Also watched:        " + gone), std::string::npos) << printed;
  EXPECT_TRUE(WaitFor([&] { return converter.Log().find("]     " + hand + "IN/\r\n") != std::string::npos; }, 30s))
      << converter.Log();
  EXPECT_NE(converter.Log().find("] Error: input folder " + gone + "IN/ is not watched: its configuration file " +
                                 configs + "GONE.cfg is missing\r\n"),
            std::string::npos)
      << converter.Log();
  WriteAll(hand + "IN/byhand.ps", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Hand) show showpage\n");
  EXPECT_TRUE(WaitFor([&] { return platform::fs::FileExists(hand + "OUT/byhand.pdf"); }, 120s)) << converter.Log();
  converter.Stop();
}

// The banner reads the folder list as the converter does: a name stored
// escaped twice shows as it is, one holding a line break or a tab shows on
// one line with "?" for them, and only the FOLDER entries (in any case)
// right under the list's element that have a Name and an ID count.
TEST(MakeRun, TheBannerReadsTheFolderListAsTheConverterDoes) {
  kerneltest::RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  converter.Stop();
  const std::string configs = converter.root + "configs/", data = converter.base.path + "data/";
  const std::string settings = ReadAll(configs + "DEFAULT.cfg");
  ASSERT_NE(settings.find(converter.root + "DEF_FOLDERS/"), std::string::npos);
  for (const char* id : {"RND", "TWO", "LOWER", "NESTED", "NONAME", "NOID"}) {
    const std::string folder = data + platform::text::LowerCase(id) + "/";
    ASSERT_TRUE(platform::fs::ForceDirectories(folder + "IN/"));
    WriteAll(configs + id + ".cfg", platform::text::ReplaceAll(settings, converter.root + "DEF_FOLDERS/", folder));
  }
  WriteAll(configs + "inputFolders.cfg",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<inputFolders>\n"
           "  <FOLDER Name=\"" + converter.In() + "\" ID=\"default\" />\n"
           "  <FOLDER Name=\"" + data + "R&amp;amp;D/in/\" ID=\"rnd\" />\n"
           "  <FOLDER Name=\"" + data + "two&#10;lines&#9;in/\" ID=\"two\" />\n"
           "  <folder Name=\"" + data + "lower/IN/\" ID=\"Lower\" />\n"
           "  <group><FOLDER Name=\"" + data + "nested/IN/\" ID=\"nested\" /></group>\n"
           "  <FOLDER ID=\"noname\" />\n"
           "  <FOLDER Name=\"" + data + "noid/IN/\" />\n"
           "</inputFolders>\n");
  const std::string printed = RestartedBanner(converter);
  ASSERT_FALSE(printed.empty());
  const std::string indent = "\n                       ";
  EXPECT_NE(printed.find(converter.Orig() + "\n  Also watched:        " + data + "R&D/in/" + indent + data +
                         "two?lines?in/" + indent + data + "lower/IN/\n  Log file:"),
            std::string::npos)
      << printed;
  // The converter watches the same entries: each one's folder file names a
  // folder after its ID.
  EXPECT_TRUE(WaitFor([&] { return converter.Log().find("]     " + data + "lower/IN/\r\n") != std::string::npos; }, 30s))
      << converter.Log();
  for (const char* id : {"rnd", "two"})
    EXPECT_NE(converter.Log().find("]     " + data + id + "/IN/\r\n"), std::string::npos) << id;
  for (const char* id : {"nested", "noname", "noid"})
    EXPECT_EQ(converter.Log().find(data + id + "/IN/"), std::string::npos) << id;
  converter.Stop();
}

// The layout run again after the program changed keeps the root's own
// choices, read as the program reads its settings (names in any case and
// with blanks, values with blanks or quotes): a kind it turned off that the
// detection finds again stays off, one it turned on stays on, and the
// folder list, with a folder added to it by hand, is not laid anew. Of a
// UTF-16 file nothing is rewritten, and the layout says which choices it
// could not keep.
TEST(MakeRun, ALayoutAfterAChangeKeepsTheRootsKindsAndItsFolderList) {
  kerneltest::Root base;
  const std::string root = base.path + "run/", ini = root + "tessaline.ini", configs = root + "configs/";
  const auto layOut = [&] {
    tessatest::RunOptions o;
    o.environment = {"TESSALINE_RUN_ROOT=" + root};
    o.timeLimitSeconds = 300;
    return tessatest::Run({"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-root", TESSA_BINARY_DIR}, o);
  };
  const auto first = layOut();
  ASSERT_EQ(first.code, 0) << first.output;
  const auto enabled = [&](const std::string& section) {
    return platform::ini::TIniFile(ini, false).ReadBool(section, "Enabled", false);
  };
  ASSERT_TRUE(enabled("EMAIL")) << ReadAll(ini);  // the detection turns mail on
  struct Case {
    const char* section;
    const char* written;  // the section's head and Enabled line, as the root writes them
    bool enabled;
  } cases[] = {
      {"EMAIL", "[EMAIL]\r\nEnabled=0\r\n", false},
      // Found by both runs: on as written, not turned off.
      {"SNAPSHOT", "[SNAPSHOT]\r\n  Enabled = \"1\" \r\n", true},
      {"DESIGNREVIEW", "[DesignReview]\r\n\tenabled\t=\t0\r\n", false},
      // Found by neither: on as written, kept on.
      {"MSWORD", "[MSWORD]\r\nENABLED = 1\r\n", true},
      {"MSEXCEL", "[msexcel]\r\nEnabled='True'\r\n", true},
  };
  std::string text = ReadAll(ini);
  for (const Case& c : cases) {
    const size_t at = text.find(std::string("[") + c.section + "]\r\n");
    ASSERT_NE(at, std::string::npos) << c.section << ":\n" << text;
    const size_t key = text.find("\r\nEnabled=", at);
    ASSERT_NE(key, std::string::npos) << c.section;
    ASSERT_LT(key, text.find("\r\n[", at)) << c.section << " has no Enabled line of its own";
    text.replace(at, text.find("\r\n", key + 2) + 2 - at, c.written);
  }
  WriteAll(ini, text);
  // A folder added by hand: its line in the list and its file.
  const std::string hand = base.path + "hand/";
  ASSERT_TRUE(platform::fs::ForceDirectories(hand + "IN/"));
  WriteAll(configs + "HAND.cfg",
           platform::text::ReplaceAll(ReadAll(configs + "DEFAULT.cfg"), root + "DEF_FOLDERS/", hand));
  std::string list = ReadAll(configs + "inputFolders.cfg");
  ASSERT_NE(list.find("</inputFolders>"), std::string::npos) << list;
  list = platform::text::ReplaceAll(list, "</inputFolders>",
                                    "  <FOLDER Name=\"" + hand + "IN/\" ID=\"hand\" />\n</inputFolders>");
  WriteAll(configs + "inputFolders.cfg", list);
  // Another program: the installation runs again.
  WriteAll(configs + "installed.stamp", "another program\n");
  const auto second = layOut();
  ASSERT_EQ(second.code, 0) << second.output;
  for (const Case& c : cases) EXPECT_EQ(enabled(c.section), c.enabled) << c.section << ":\n" << ReadAll(ini);
  EXPECT_EQ(ReadAll(configs + "inputFolders.cfg"), list);
  for (const std::string& name : kerneltest::Names(root))
    EXPECT_FALSE(name.starts_with("tessaline.ini.")) << name << " was left beside the settings";

  // The same file in UTF-16: the layout changes nothing of it and says so.
  std::string wide = "\xFF\xFE";
  for (char c : ReadAll(ini)) wide += std::string{c, '\0'};
  WriteAll(ini, wide);
  WriteAll(configs + "installed.stamp", "a third program\n");
  const auto third = layOut();
  ASSERT_EQ(third.code, 0) << third.output;
  const std::string said = ini + " is not single-byte text (UTF-16): the root's own choices of ";
  const size_t at = third.output.find(said);
  ASSERT_NE(at, std::string::npos) << third.output;
  const std::string lost = third.output.substr(at + said.size(), third.output.find('\n', at) - at - said.size());
  for (const char* kind : {"[EMAIL]", "[DESIGNREVIEW]", "[MSWORD]", "[MSEXCEL]"})
    EXPECT_NE(lost.find(kind), std::string::npos) << lost;
  EXPECT_NE(lost.find(" could not be kept"), std::string::npos) << lost;
  EXPECT_TRUE(ReadAll(ini).starts_with("\xFF\xFE[\0")) << "the file is no longer UTF-16";
}

// Where the lines of a log or of the run's output begin whose text, after
// their time, is the reason given.
std::vector<size_t> ReasonLines(const std::string& text, const std::regex& reason) {
  std::vector<size_t> at;
  for (size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    std::string_view line(text.data() + begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t said = line.find("] ");
    if (said != std::string_view::npos && std::regex_match(line.begin() + said + 2, line.end(), reason))
      at.push_back(begin);
  }
  return at;
}

// The conversions of each instance, from the log's start and end lines,
// and whether each one's log gives the reason before the next start.
struct InstanceLog {
  int converted = 0;
  bool saysWhy = false;
};
std::vector<InstanceLog> Instances(const std::string& log, const std::regex& reason) {
  const std::vector<size_t> reasons = ReasonLines(log, reason);
  std::vector<InstanceLog> out;
  for (size_t begin = 0, end; (end = log.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    const std::string_view line(log.data() + begin, end - begin);
    if (line.find("] Tessaline version: ") != std::string_view::npos) out.emplace_back();
    if (out.empty()) continue;
    if (line.find("] End converting: ") != std::string_view::npos) ++out.back().converted;
    if (std::find(reasons.begin(), reasons.end(), begin) != reasons.end()) out.back().saysWhy = true;
  }
  return out;
}

// A long document taken first, then short ones (that convert) or damaged
// PDF files (that fail) dropped while it renders, under each limit of the
// restart. Each instance takes no job past its limit and is restarted only
// once its jobs have ended, the long one too; failures that end while it
// drains are filed as any, documents that arrive meanwhile wait for the next
// instance; nothing is cut short, returned or filed twice, and the log and
// the run's output say why each restart came.
TEST(MakeRun, RestartsComeOnlyBetweenJobs) {
  const std::string damaged = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\nno more of it\n%%EOF\n";
  const std::string errorsHeld =
      "Consecutive errors limit reached (LimitConsecutiveErrors=2): no new job is taken; Tessaline restarts when the "
      "jobs under way have ended";
  const struct Case {
    const char* limits;
    int shorts, damaged;  // dropped while the long document renders
    std::string holding;  // once the log says so (none: "")
    int later;            // short ones dropped then
    std::string reason;   // the log's line of each restart, as a pattern
    std::string starter;  // the starter's line of each restart
    size_t restarts;
    std::vector<int> converted;  // by each instance (none: not looked at)
  } cases[] = {
      {"LimitConversions=3\r\n", 7, 0, "", 0, R"(Restarting Tessaline after 3 conversions \(LimitConversions=3\))",
       "tessaboot: restarting the service instance after 3 conversions (limit 3)", 2, {3, 3, 2}},
      // The third failure may be taken before the second fails, and is
      // counted in the restart's line then, or only by the next instance:
      // one restart either way.
      {"LimitConsecutiveErrors=2\r\n", 0, 3, errorsHeld, 2, R"([23] consecutive conversion errors!!! Restarting Tessaline\.\.\.)",
       "tessaboot: restarting the service instance on request", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits);
    kerneltest::RunningConverter converter(std::string("ScanningDelay=50\r\n") + c.limits);
    ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
    // Made beside the input folder and renamed into it: each arrives whole.
    const std::string stage = converter.root + "stage/";
    std::filesystem::create_directories(stage);
    std::vector<std::string> names, converted, failed, later;
    auto drop = [&](const std::string& name, const std::string& content) {
      WriteAll(stage + name, content);
      ASSERT_EQ(std::rename((stage + name).c_str(), (converter.In() + name).c_str()), 0) << name;
      names.push_back(name);
      (content == damaged ? failed : converted).push_back(name);
    };
    auto dropShort = [&](int i) {
      drop("short" + std::to_string(i) + ".ps", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Short " +
                                                    std::to_string(i) + ") show showpage\n");
    };
    drop("long.ps", kerneltest::LongPostScript(tessatest::ScaledSeconds(10)));
    ASSERT_TRUE(WaitFor([&] { return converter.Rendering(); }, 120s)) << converter.Log();
    for (int i = 1; i <= c.shorts; ++i) dropShort(i);
    for (int i = 1; i <= c.damaged; ++i) drop("damaged" + std::to_string(i) + ".pdf", damaged);
    if (!c.holding.empty()) {
      ASSERT_TRUE(WaitFor([&] { return converter.Log().find("] " + c.holding + "\r\n") != std::string::npos; }, 120s))
          << converter.Log();
      for (int i = 1; i <= c.later; ++i) {
        dropShort(c.shorts + i);
        later.push_back(names.back());
      }
    }
    ASSERT_TRUE(
        WaitFor([&] { return converter.EachFiledOnce(names) && kerneltest::Names(converter.In()).empty(); }, 300s))
        << converter.Log() << ReadAll(converter.output);
    ASSERT_TRUE(WaitFor([&] { return tessatest::Occurrences(converter.Log(), "] Tessaline version: ") == c.restarts + 1; },
                        60s))
        << converter.Log();
    const std::string log = converter.Log();
    for (const std::string& name : converted) {
      const std::string pdf = converter.Out() + platform::fs::ChangeFileExt(name, ".pdf");
      const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", pdf});
      EXPECT_EQ(check.code, 0) << pdf << check.output;
    }
    std::vector<std::string> errorCopies = kerneltest::Names(converter.Error());
    std::sort(errorCopies.begin(), errorCopies.end());
    EXPECT_EQ(errorCopies, failed) << log;
    for (const std::string& name : failed) EXPECT_EQ(ReadAll(converter.Error() + name), damaged) << name;
    EXPECT_EQ(tessatest::Occurrences(log, "Returned to input folder: "), 0u) << log;
    EXPECT_EQ(tessatest::Occurrences(log, "] Converting: " + converter.In() + "long.ps to PDF\r\n"), 1u) << log;
    const std::regex reason(c.reason);
    const std::vector<InstanceLog> instances = Instances(log, reason);
    ASSERT_EQ(instances.size(), c.restarts + 1) << log;
    for (size_t i = 0; i < instances.size(); ++i) {
      if (!c.converted.empty()) {
        EXPECT_EQ(instances[i].converted, c.converted[i]) << i << "\n" << log;
      }
      EXPECT_EQ(instances[i].saysWhy, i < c.restarts) << i << "\n" << log;
    }
    // Said in the log and on the run's output; the first restart came once
    // the long document had ended, before what waited for it was taken.
    const std::string said = ReadAll(converter.output);
    const std::vector<size_t> reasons = ReasonLines(log, reason);
    ASSERT_EQ(reasons.size(), c.restarts) << log;
    EXPECT_EQ(ReasonLines(said, reason).size(), c.restarts) << said;
    const size_t longEnded = log.find("] End converting: " + converter.In() + "long.ps | ");
    EXPECT_LT(longEnded, reasons.front()) << log;
    for (const std::string& name : later)
      EXPECT_LT(reasons.front(), log.find("] End converting: " + converter.In() + name + " | ")) << name << "\n" << log;
    EXPECT_EQ(tessatest::Occurrences(said, c.starter), c.restarts) << said;
    converter.Stop();
  }
}

// Another account's shared locks on the service's lock files keep neither
// the next instance (after the running one is killed) nor the next
// `make run` from starting and converting.
TEST(MakeRun, AnotherAccountsLocksKeepNoInstanceFromStarting) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  kerneltest::RunningConverter converter("ScanningDelay=50\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string locks = converter.root + "configs/locks/";
  const std::string service = locks + "TessalineSRV.lock", starter = locks + "tessaboot.lock";
  kerneltest::OpenWayTo(locks, converter.base.path);
  const std::string flags = converter.base.path + "intruder/";
  std::filesystem::create_directories(flags);
  kerneltest::OpenToEveryone(flags, converter.base.path);
  struct stat st {};
  for (const std::string& file : {service, starter}) {
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
  }
  {
    kerneltest::Server refused = kerneltest::Intruder(flags + "first", {service, starter});
    EXPECT_EQ(refused.Wait(60), 0) << ReadAll(flags + "first.out");
    EXPECT_EQ(ReadAll(flags + "first.refused"), service + "\n" + starter + "\n");
  }
  auto starts = [&] { return tessatest::Occurrences(converter.Log(), "] Tessaline version: "); };
  auto converts = [&](const std::string& name) {
    WriteAll(converter.In() + name + ".ps", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (" + name +
                                                ") show showpage\n");
    EXPECT_TRUE(WaitFor([&] { return platform::fs::FileExists(converter.Out() + name + ".pdf"); }, 120s))
        << converter.Log();
  };

  // The instance killed while its starter waits; its file is left readable
  // by all, as an earlier version made it, and the other account holds it.
  const std::vector<pid_t> starterPids = kerneltest::LivePidsWithArgument(converter.root + "tessaboot ");
  ASSERT_EQ(starterPids.size(), 1u);
  const pid_t instance = converter.ConverterPid();
  ASSERT_NE(instance, 0);
  const size_t startsBefore = starts();
  ASSERT_EQ(::kill(starterPids[0], SIGSTOP), 0);
  ASSERT_EQ(::kill(instance, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return !kerneltest::IsLiveProcess(instance); }, 30s));
  ASSERT_EQ(::chmod(service.c_str(), 0644), 0);
  ASSERT_EQ(::stat(service.c_str(), &st), 0);
  const ino_t left = st.st_ino;
  kerneltest::Server holder = kerneltest::Intruder(flags + "second", {service});
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(flags + "second.held"); }, 30s))
      << ReadAll(flags + "second.out");
  ASSERT_EQ(::kill(starterPids[0], SIGCONT), 0);
  EXPECT_TRUE(WaitFor([&] { return starts() > startsBefore && converter.ConverterPid() != 0; }, 90s))
      << converter.Log() << ReadAll(converter.output);
  converts("after-kill");
  ASSERT_EQ(::stat(service.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, left);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(kerneltest::IsLiveProcess(holder.child.Pid()));
  EXPECT_EQ(converter.Log().find("already running"), std::string::npos) << converter.Log();

  // The run ended; the next `make run` finds both files left readable and
  // held by the other account, and starts all the same.
  converter.Stop();
  for (const std::string& file : {service, starter}) {
    WriteAll(file, " ");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }
  kerneltest::Server both = kerneltest::Intruder(flags + "third", {service, starter});
  ASSERT_TRUE(WaitFor([&] { return platform::fs::FileExists(flags + "third.held"); }, 30s))
      << ReadAll(flags + "third.out");
  converter.output = converter.base.path + "second-run.out";
  converter.Start();
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  converts("next-run");
  converter.Stop();
}

// The role locks hold only where no other account can change their names:
// lock files renamed away under the running converter let no second start
// in (neither `make run` nor the service program itself), and a locks
// folder that every account may write keeps anything from starting, with
// the reason.
TEST(MakeRun, RenamedLocksOrAnOpenLocksFolderLetNoSecondInstanceIn) {
  kerneltest::RunningConverter converter("ScanningDelay=50\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string locks = converter.root + "configs/locks/";
  const pid_t instance = converter.ConverterPid();
  ASSERT_NE(instance, 0);
  for (const char* name : {"TessalineSRV.lock", "tessaboot.lock"})
    ASSERT_EQ(::rename((locks + name).c_str(), (locks + name + ".moved").c_str()), 0) << name;
  const std::vector<std::string> secondRun{"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-main",
                                           TESSA_BINARY_DIR};
  const std::vector<std::string> env{"TESSALINE_RUN_ROOT=" + converter.root};
  const std::vector<std::string> service{converter.root + "tessaline", "-service"};
  const std::vector<std::string> serviceEnv{"TESSALINE_REGISTRY=" + converter.root + "registry"};
  const std::string root = converter.root.substr(0, converter.root.size() - 1);
  const std::string second = converter.base.path + "second.out", direct = converter.base.path + "direct.out";
  EXPECT_EQ(kerneltest::StartProgram(secondRun, second, env).Wait(60), 1);
  EXPECT_EQ(ReadAll(second), "Tessaline is already running on " + root + "\n");
  EXPECT_EQ(kerneltest::StartProgram(service, direct, serviceEnv).Wait(60), 1);
  EXPECT_EQ(ReadAll(direct), "Tessaline is already running on " + root + "\n");
  EXPECT_EQ(kerneltest::LivePidsWithArgument(converter.root + "tessaline -service"), std::vector<pid_t>{instance});
  EXPECT_FALSE(platform::fs::FileExists(locks + "TessalineSRV.lock"));
  converter.Stop();

  ASSERT_EQ(::chmod(locks.c_str(), 0777), 0);
  const std::string refusal = "Role locks refused: " + locks.substr(0, locks.size() - 1) +
                              " is writable by other accounts (mode 0777)";
  EXPECT_EQ(kerneltest::StartProgram(secondRun, second, env).Wait(60), 1);
  EXPECT_EQ(ReadAll(second), "tessaboot: " + refusal + "\n");
  EXPECT_EQ(kerneltest::StartProgram(service, direct, serviceEnv).Wait(60), 1);
  EXPECT_EQ(ReadAll(direct), "tessaline: the role lock " + locks + "TessalineSRV.lock cannot be taken: " + refusal + "\n");
  EXPECT_FALSE(platform::fs::FileExists(locks + "TessalineSRV.lock"));
  EXPECT_TRUE(kerneltest::LivePidsWithArgument(converter.root + "tessaline -service").empty());
}

TEST(Server, ThousandDocumentsEachEndOnce) {
  ServerRoot root;
  std::map<std::string, std::string> docs;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "d" + std::to_string(i) + (i % 10 == 3 ? ".fail" : ".cp");
    docs[name] = Content(i);
    WriteAll(root.In() + name, docs[name]);
  }
  // The last document is taken away again while it waits.
  const std::string removed = "d999.cp";
  kerneltest::Server server = root.Run({"KERNEL_TEST_DELAY_MS=5"});
  std::filesystem::remove(root.In() + removed);
  docs.erase(removed);
  // One document is still being appended to when the watcher first sees it.
  std::string growing;
  for (int i = 0; i < 20; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    growing += line;
    std::ofstream(root.In() + "growing.cp", std::ios::binary | std::ios::app) << line;
    std::this_thread::sleep_for(100ms);
  }
  docs["growing.cp"] = growing;
  ASSERT_TRUE(WaitFor([&] { return kerneltest::Names(root.In()).empty(); }, 240s))
      << kerneltest::Names(root.In()).size() << " left";
  for (const auto& [name, content] : docs) {
    const bool failed = name.find(".fail") != std::string::npos;
    const std::string out = root.Out() + name + ".out";
    const std::string err = root.Error() + name;
    EXPECT_EQ(std::filesystem::exists(out), !failed) << name;
    EXPECT_EQ(std::filesystem::exists(err), failed) << name;
    EXPECT_EQ(ReadAll(failed ? err : out), content) << name;
  }
  EXPECT_EQ(kerneltest::Names(root.Out()).size() + kerneltest::Names(root.Error()).size(), docs.size());
  const std::string log = root.Log();
  size_t errors = 0;
  for (size_t at = log.find("Error converting: "); at != std::string::npos; at = log.find("Error converting: ", at + 1)) ++errors;
  EXPECT_EQ(errors, 100u);
  // The counters are back at rest.
  config::LoadProgramPaths();
  const std::string dump = kerneltest::DumpWhenIdle(root.path);
  EXPECT_NE(dump.find("] Active threads: 0\r\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("] PSPDF: 0\r\n"), std::string::npos) << dump;
  EXPECT_TRUE(root.JobFolders().empty());
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
}

// A writer that holds its document open and pauses has not finished it,
// however long the pause: the document renamed in and the one written in
// place both wait for their writers to close them, and then convert whole.
TEST(Server, DocumentsHeldOpenForWritingWaitForTheirWriters) {
  ServerRoot root;
  kerneltest::Server server = root.Run();
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s));
  const std::string first = "first half\n", second = "second half\n";
  const int renamed = ::open((root.path + "held.part").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int inPlace = ::open((root.In() + "open.cp").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(renamed, 0);
  ASSERT_GE(inPlace, 0);
  ASSERT_EQ(::write(renamed, first.data(), first.size()), ssize_t(first.size()));
  ASSERT_EQ(::write(inPlace, first.data(), first.size()), ssize_t(first.size()));
  ASSERT_EQ(std::rename((root.path + "held.part").c_str(), (root.In() + "held.cp").c_str()), 0);
  // Several of the watcher's looks a settling gap apart pass over them; a
  // document dropped after them converts meanwhile.
  std::this_thread::sleep_for(tessatest::Scaled(1500ms));
  kerneltest::Drop(root.In(), "after.cp", "after\n");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(root.Out() + "after.cp.out"); }, 60s)) << root.Log();
  EXPECT_FALSE(std::filesystem::exists(root.Out() + "held.cp.out")) << root.Log();
  EXPECT_FALSE(std::filesystem::exists(root.Out() + "open.cp.out")) << root.Log();
  EXPECT_EQ(ReadAll(root.In() + "held.cp"), first);

  ASSERT_EQ(::write(renamed, second.data(), second.size()), ssize_t(second.size()));
  ASSERT_EQ(::write(inPlace, second.data(), second.size()), ssize_t(second.size()));
  ::close(renamed);
  ::close(inPlace);
  ASSERT_TRUE(WaitFor([&] { return kerneltest::Names(root.In()).empty(); }, 60s)) << root.Log();
  EXPECT_EQ(ReadAll(root.Out() + "held.cp.out"), first + second);
  EXPECT_EQ(ReadAll(root.Out() + "open.cp.out"), first + second);
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
}

// Results that cannot be written: output on a 1 MiB file system, the error
// folder read-only. Nothing is lost: a document is in OUT whole, or still
// in IN with a logged reason.
TEST(Server, FullAndReadOnlyResultFoldersLoseNothing) {
  ServerRoot root;
  std::map<std::string, std::string> docs;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "big" + std::to_string(i) + ".cp";
    docs[name] = std::string(100 * 1024, char('A' + i % 26)) + std::to_string(i);
    WriteAll(root.In() + name, docs[name]);
  }
  docs["bad.fail"] = "fails";
  WriteAll(root.In() + "bad.fail", docs["bad.fail"]);
  std::filesystem::create_directories(root.Error());
  const std::string mounts = "mount -t tmpfs -o size=1m tmpfs '" + root.Out() + "' && mount --bind '" + root.Error() +
                             "' '" + root.Error() + "' && mount -o remount,bind,ro '" + root.Error() + "' && exec \"$0\" \"$@\"";
  kerneltest::Server server = root.Run({}, {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", mounts});
  // Every document has been tried once: what is left waits, parked.
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = root.Log();
    size_t tried = 0;
    for (const auto& d : docs)
      if (log.find("Checking file: " + root.In() + d.first) != std::string::npos) ++tried;
    return tried == docs.size();
  }, 120s)) << ReadAll(root.path + "server.out");
  // The last jobs file their results: each document is filed or kept.
  EXPECT_TRUE(WaitFor([&] {
    const std::string log = root.Log();
    for (const auto& d : docs)
      if (log.find("End converting: " + root.In() + d.first) == std::string::npos &&
          log.find("document kept in the input folder: " + root.In() + d.first) == std::string::npos)
        return false;
    return true;
  }, 120s)) << root.Log();
  ::kill(server.child.Pid(), SIGTERM);
  ASSERT_EQ(server.Wait(60), 0) << ReadAll(root.path + "server.out");
  // The server's mounts are gone with it: what it wrote to OUT is gone too,
  // so a document that left IN must have been filed in OUT; count the log.
  const std::string log = root.Log();
  int left = 0, filed = 0;
  for (const auto& [name, content] : docs) {
    if (std::filesystem::exists(root.In() + name)) {
      ++left;
      EXPECT_EQ(ReadAll(root.In() + name), content) << name;
      EXPECT_NE(log.find("Unable to copy to the error folder, document kept in the input folder: " + root.In() + name),
                std::string::npos) << name;
    } else {
      ++filed;
      EXPECT_NE(log.find("End converting: " + root.In() + name), std::string::npos) << name;
    }
  }
  EXPECT_GT(filed, 0);  // some fitted
  EXPECT_GT(left, 1);   // the rest did not, nor did the failed one's error copy
  EXPECT_TRUE(std::filesystem::exists(root.In() + "bad.fail"));
  EXPECT_TRUE(root.JobFolders().empty());
}

TEST(Server, StopBySignalReturnsAJobThatIgnoresIt) {
  ServerRoot root;
  const std::string marker = SleepMarker(987);
  WriteAll(root.In() + "stuck.stuck", "never converted");
  kerneltest::Server server = root.Run({"KERNEL_TEST_SLEEP=" + marker});
  ASSERT_TRUE(WaitFor([&] { return !NoProcessWithArgument(marker); }, 30s)) << ReadAll(root.path + "server.out");
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(30), 0);
  EXPECT_TRUE(root.LogHas("Returned to input folder: " + root.In() + "stuck.stuck")) << root.Log();
  EXPECT_EQ(ReadAll(root.In() + "stuck.stuck"), "never converted");
  EXPECT_FALSE(std::filesystem::exists(root.Error() + "stuck.stuck"));
  EXPECT_TRUE(NoProcessWithArgument(marker));
  EXPECT_FALSE(std::filesystem::exists(root.LockFile()));
}

// The starter's box, played by the test: the lines it received.
struct StarterBox {
  StarterBox() {
    box.SetBoxName(std::string(config::kStarterBoxName));
    box.OnNewLine() = [this](config::TMainMessenger&, const std::string&, const std::string&, const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    };
    box.Activate();
  }
  bool Got(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  size_t Count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    return size_t(std::count(lines.begin(), lines.end(), line));
  }
  std::mutex mutex;
  std::vector<std::string> lines;
  config::TMessenger box;  // last: it goes first, with its reader
};

TEST(Server, AnswersTheStatusProtocol) {
  ServerRoot root;
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "LimitConsecutiveErrors", 2);
  }
  config::LoadProgramPaths();
  StarterBox starter;
  auto starterGot = [&](const std::string& line) { return starter.Got(line); };

  // As its starter runs it: the starter acts on the restart it asks for.
  kerneltest::Server server = root.Run({std::string(config::kStarterCountsVariable) + "=1"});
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s));
  EXPECT_TRUE(WaitFor([&] { return starterGot("0"); }, 60s));  // the count, every second

  // A reload adds a folder.
  const std::string extra = root.path + "extra/";
  config::JobOptions job;
  config::ReadFolderConfig(config::FolderConfigFileName("default"), job);
  job.InputFolder = extra + "IN/";
  job.OutputFolder = extra + "OUT/";
  job.ErrorFolder = extra + "ERROR/";
  job.OrigFolder.clear();
  config::WriteFolderConfig(config::FolderConfigFileName("extra"), job);
  config::inFoldersIDA list;
  config::ReadInputFolderList(list);
  list.push_back({job.InputFolder, "extra"});
  config::UpdateFolderList([&](config::FolderListRec& r) { r.InputFolders = list; });
  ASSERT_TRUE(config::UpdateInputFolderList());
  std::filesystem::create_directories(job.InputFolder);
  Send(kServiceBox, "#updateconfig# reload");
  WriteAll(job.InputFolder + "new.cp", "new folder");
  EXPECT_TRUE(WaitFor([&] { return ReadAll(job.OutputFolder + "new.cp.out") == "new folder"; }, 30s)) << root.Log();

  // The debug dump, times masked.
  const std::string dump = MaskTimes(kerneltest::DumpWhenIdle(root.path));
  std::string golden = "[T] DEBUG INFO START *********************\r\n[T] Total converted docs: 1\r\n[T] Active threads: 0\r\n";
  for (const char* k : {"PSPDF", "WORD", "EXCEL", "POWERPOINT", "PUBLISHER", "IMAGE", "XPS", "ILLUSTRATOR", "WORDPERFECT",
                        "VISIO", "WORDPRO", "HTML", "MSPROJECT", "SNAPSHOT", "CORELDRAW", "INDESIGN", "DESIGNREVIEW",
                        "SOLIDWORKS", "AUTOCAD", "RTFTXT", "LOTUS123", "OPENOFFICE", "EMAIL", "ZIP", "WINRAR"})
    golden += std::string("[T] ") + k + ": 0\r\n";
  golden += "[T] ScanningDelay: 100\r\n[T] TotalThreadsLimit: 8\r\n";
  golden += "ACTIVE THREADS INFO ********\r\n[T] DEBUG INFO END ***********************\r\n";
  EXPECT_EQ(dump, golden);

  // Two failures in a row ask the starter for a restart, once nothing is
  // under way; the instance takes nothing after them.
  WriteAll(root.In() + "one.fail", "1");
  WriteAll(root.In() + "two.fail", "2");
  EXPECT_TRUE(WaitFor([&] { return starterGot("restart"); }, 30s)) << root.Log();
  EXPECT_TRUE(WaitFor([&] { return root.LogHas("2 consecutive conversion errors!!! Restarting Tessaline..."); }, 30s))
      << root.Log();
  WriteAll(job.InputFolder + "later.cp", "later");

  // A stop from an account that is neither ours nor the installation's is ignored.
  const std::string sender = root.path + "send.py";
  WriteAll(sender,
           "import socket,sys,glob\n"
           "for p in glob.glob(sys.argv[1] + '*@varneltessalinesrv'):\n"
           "  s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
           "  s.sendto(b'LINE_MSG\\r\\n1:00:00 PM\\r\\nx\\r\\n#stop66# stop\\r\\nEND_MESSAGE\\r\\n', p)\n"
           "  print('sent')\n");
  // The way to the box is opened to everybody: the box itself must refuse.
  for (const std::string& p : {root.path, root.path + "configs/", root.path + "configs/locks/", config::MessengerFolder()})
    ::chmod(p.c_str(), 0777);
  for (const auto& e : std::filesystem::directory_iterator(config::MessengerFolder())) ::chmod(e.path().c_str(), 0777);
  kerneltest::Server foreign = kerneltest::StartProgram(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", sender,
       config::MessengerFolder()},
      root.path + "foreign.out");
  EXPECT_EQ(foreign.Wait(30), 0) << ReadAll(root.path + "foreign.out");
  EXPECT_EQ(ReadAll(root.path + "foreign.out"), "sent\n");
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(root.LogHas("Stop request received"));

  // "#stop66# stop" from us ends the instance.
  Send(kServiceBox, "#stop66# stop");
  EXPECT_EQ(server.Wait(30), 0);
  EXPECT_TRUE(root.LogHas("Converter stopped"));
  EXPECT_EQ(ReadAll(job.InputFolder + "later.cp"), "later") << root.Log();
  EXPECT_FALSE(std::filesystem::exists(job.OutputFolder + "later.cp.out")) << root.Log();
  starter.box.Deactivate();
}

// An instance no starter of ours runs asks for the restart at once and
// goes on converting: nothing would restart it, and holding its jobs back
// would let one sender's failures stop every other sender's documents.
TEST(Server, FailuresInARowWithoutItsStarterHoldNoJobBack) {
  ServerRoot root;
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "LimitConsecutiveErrors", 2);
  }
  config::LoadProgramPaths();
  StarterBox starter;
  kerneltest::Server server = root.Run();
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s));
  WriteAll(root.In() + "one.fail", "1");
  WriteAll(root.In() + "two.fail", "2");
  EXPECT_TRUE(WaitFor([&] { return starter.Got("restart"); }, 30s)) << root.Log();
  EXPECT_TRUE(root.LogHas("2 consecutive conversion errors!!! Restarting Tessaline...")) << root.Log();
  WriteAll(root.In() + "later.cp", "later");
  EXPECT_TRUE(WaitFor([&] { return ReadAll(root.Out() + "later.cp.out") == "later"; }, 30s)) << root.Log();
  EXPECT_FALSE(root.LogHas("Consecutive errors limit reached")) << root.Log();
  Send(kServiceBox, "#stop66# stop");
  EXPECT_EQ(server.Wait(30), 0);
  starter.box.Deactivate();
}

// Both limits of the restart at once, LimitConversions 3 (its starter acts
// on it) and LimitConsecutiveErrors 2, while a job runs that never ends by
// itself: two failures beside it reach both, a reload that turns the second
// off meanwhile takes nothing back, and the one restart request comes only
// once the watchdog has ended the stuck job at its time limit and filed it
// as any failure, each reason logged once; a document dropped meanwhile
// waits for the next instance.
TEST(Server, BothRestartLimitsWaitForAJobOnlyTheWatchdogEnds) {
  ServerRoot root;
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "LimitConsecutiveErrors", 2);
    ini.WriteInteger("Main", "LimitConversions", 3);
    const std::string file = config::FolderConfigFileName("default");
    config::JobOptions job;
    config::ReadFolderConfig(file, job);
    for (config::TParserInfo& p : job.aparsers) p.ParserTimeout = 3;
    config::WriteFolderConfig(file, job);
  }
  config::LoadProgramPaths();
  StarterBox starter;
  const std::string marker = SleepMarker(877);
  kerneltest::Server server =
      root.Run({"KERNEL_TEST_SLEEP=" + marker, std::string(config::kStarterCountsVariable) + "=1"});
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s)) << ReadAll(root.path + "server.out");
  WriteAll(root.In() + "stuck.stuck", "never ends");
  ASSERT_TRUE(WaitFor([&] { return !NoProcessWithArgument(marker); }, 30s)) << root.Log();
  WriteAll(root.In() + "one.fail", "1");
  WriteAll(root.In() + "two.fail", "2");
  const std::string held = "] Consecutive errors limit reached (LimitConsecutiveErrors=2): no new job is taken; "
                           "Tessaline restarts when the jobs under way have ended\r\n";
  ASSERT_TRUE(WaitFor([&] { return root.LogHas(held); }, 60s)) << root.Log();
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "LimitConsecutiveErrors", 0);
  }
  Send(kServiceBox, "#updateconfig# reload");
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("] Configuration reloaded\r\n"); }, 30s)) << root.Log();
  WriteAll(root.In() + "later.cp", "later");
  EXPECT_TRUE(WaitFor([&] { return starter.Got("restart"); }, 120s)) << root.Log();
  const std::vector<std::string> reasons{"] Restarting Tessaline after 3 conversions (LimitConversions=3)\r\n",
                                         "] 2 consecutive conversion errors!!! Restarting Tessaline...\r\n"};
  ASSERT_TRUE(WaitFor([&] { return root.LogHas(reasons[1]); }, 30s)) << root.Log();
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
  EXPECT_EQ(starter.Count("restart"), 1u);
  const std::string log = root.Log();
  const size_t stuckEnded = log.find("] Error converting: " + root.In() + "stuck.stuck | WORD parser timeout");
  EXPECT_LT(log.find(held), stuckEnded) << log;
  EXPECT_EQ(tessatest::Occurrences(log, "] Conversion limit reached (LimitConversions=3): no new job is taken; "
                                        "Tessaline restarts when the jobs under way have ended\r\n"),
            1u)
      << log;
  for (const std::string& reason : reasons) {
    EXPECT_EQ(tessatest::Occurrences(log, reason), 1u) << log;
    EXPECT_LT(stuckEnded, log.find(reason)) << log;
  }
  for (const char* name : {"stuck.stuck", "one.fail", "two.fail"})
    EXPECT_TRUE(std::filesystem::exists(root.Error() + name)) << name << "\n" << log;
  EXPECT_EQ(tessatest::Occurrences(log, "Returned to input folder: "), 0u) << log;
  EXPECT_EQ(ReadAll(root.In() + "later.cp"), "later") << log;
  EXPECT_FALSE(std::filesystem::exists(root.Out() + "later.cp.out")) << log;
}

// SIGHUP reloads tessaline.ini as the reload message does: the next
// dump shows the new scanning delay and thread limit, no restart.
TEST(Server, HangUpAppliesTheChangedSettings) {
  ServerRoot root;
  kerneltest::Server server = root.Run();
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s));
  EXPECT_NE(kerneltest::DumpWhenIdle(root.path).find("] ScanningDelay: 100\r\n"), std::string::npos);
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "ScanningDelay", 300);
    ini.WriteInteger("Main", "TotalThreadsLimit", 3);
  }
  ::kill(server.child.Pid(), SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("] Configuration reloaded\r\n"); }, 30s)) << root.Log();
  const std::string dump = kerneltest::DumpWhenIdle(root.path);
  EXPECT_NE(dump.find("] ScanningDelay: 300\r\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("] TotalThreadsLimit: 3\r\n"), std::string::npos) << dump;
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
}

// A root without the run set's helpers and without the information
// library's registration: the start names each once, a reload does not
// again.
TEST(Server, StartNamesWhatTheRootLacksOfTheRunSetOnce) {
  ServerRoot root;
  kerneltest::Server server = root.Run();
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s));
  auto count = [&](const std::string& text) { return tessatest::Occurrences(root.Log(), text); };
  const std::string object =
      "Installation fault: the class Varnel.docprobelib cannot be created: Invalid class string: Varnel.docprobelib\r\n";
  const std::string script = "Installation fault: the helper program " + root.path + "modules/tessascript is missing\r\n";
  // The faults follow the folder lines: a moment later on a busy machine.
  EXPECT_TRUE(WaitFor([&] { return count(object) == 1u && count(script) == 1u; }, 30s)) << root.Log();
  ::kill(server.child.Pid(), SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("] Configuration reloaded\r\n"); }, 30s)) << root.Log();
  EXPECT_EQ(count(object), 1u) << root.Log();
  EXPECT_EQ(count("Installation fault: "), RunSetModulePrograms().size() + RunSetInProcClasses().size()) << root.Log();
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
}

TEST(StarterService, RestartsTheInstanceOnRequestAndForwardsTheStop) {
  ServerRoot root;
  config::LoadProgramPaths();
  kerneltest::Server boot = kerneltest::StartProgram({TESSABOOT_PROGRAM, KERNEL_TEST_SERVER}, root.path + "boot.out",
                                                     {"TESSALINE_REGISTRY=" + root.path + "registry"});
  auto starts = [&] {
    const std::string log = root.Log();
    int n = 0;
    for (size_t at = log.find("Tessaline version: "); at != std::string::npos; at = log.find("Tessaline version: ", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return starts() == 1; }, 30s)) << ReadAll(root.path + "boot.out");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(config::MessengerFolder()); }, 60s));
  Send(config::kStarterBoxName, config::kStarterRestartMessage);
  EXPECT_TRUE(WaitFor([&] { return starts() == 2; }, 30s)) << ReadAll(root.path + "boot.out") << root.Log();
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(root.LockFile()); }, 60s));
  ::kill(boot.child.Pid(), SIGTERM);
  EXPECT_EQ(boot.Wait(60), 0);
  EXPECT_FALSE(std::filesystem::exists(root.LockFile()));
}

// LimitConversions 2, saved while the instance runs and applied by its
// reload as the window's OK does, and five documents, two threads: the
// starter restarts the instance after the second and the fourth
// conversion, each between jobs; every document is converted once and
// nothing is left or failed.
TEST(StarterService, RestartsTheInstanceAfterItsLimitOfConversions) {
  ServerRoot root;
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "TotalThreadsLimit", 2);
  }
  config::LoadProgramPaths();
  kerneltest::Server boot = kerneltest::StartProgram({TESSABOOT_PROGRAM, KERNEL_TEST_SERVER}, root.path + "boot.out",
                                                     {"TESSALINE_REGISTRY=" + root.path + "registry"});
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s)) << ReadAll(root.path + "boot.out");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(config::MessengerFolder()); }, 60s));
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "LimitConversions", 2);
  }
  Send(kServiceBox, "#updateconfig# reload");
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("] Configuration reloaded\r\n"); }, 30s)) << root.Log();
  for (int i = 1; i <= 5; ++i) WriteAll(root.In() + "doc" + std::to_string(i) + ".cp", Content(i));
  auto converted = [&] {
    int n = 0;
    for (int i = 1; i <= 5; ++i) n += ReadAll(root.Out() + "doc" + std::to_string(i) + ".cp.out") == Content(i);
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return converted() == 5 && kerneltest::Names(root.In()).empty(); }, 120s))
      << ReadAll(root.path + "boot.out") << root.Log();
  EXPECT_TRUE(WaitFor([&] { return tessatest::Occurrences(root.Log(), "Tessaline version: ") == 3u; }, 30s))
      << root.Log();
  const std::string log = root.Log();
  std::vector<int> perInstance;
  std::vector<bool> saidWhy;
  for (const InstanceLog& i : Instances(log, std::regex(R"(Restarting Tessaline after 2 conversions \(LimitConversions=2\))"))) {
    perInstance.push_back(i.converted);
    saidWhy.push_back(i.saysWhy);
  }
  EXPECT_EQ(perInstance, (std::vector<int>{2, 2, 1})) << log;
  EXPECT_EQ(saidWhy, (std::vector<bool>{true, true, false})) << log;
  const std::string said = ReadAll(root.path + "boot.out");
  EXPECT_EQ(tessatest::Occurrences(said, "tessaboot: restarting the service instance after 2 conversions (limit 2)"), 2u)
      << said;
  EXPECT_TRUE(kerneltest::Names(root.Error()).empty()) << log;
  EXPECT_EQ(tessatest::Occurrences(log, "Returned to input folder: "), 0u) << log;
  ::kill(boot.child.Pid(), SIGTERM);
  EXPECT_EQ(boot.Wait(60), 0);
}

// LimitConversions 1 in an instance its starter counts for, while the
// starter's box is not there: the request that could not go out is no
// restart. The log says so once, the instance takes nothing more and asks
// again; once the box is there the request arrives, and only then does the
// log give the reason of the restart.
TEST(StarterService, ARestartRequestThatCouldNotBeSentIsSentAgain) {
  ServerRoot root;
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteInteger("Main", "LimitConversions", 1);
  }
  config::LoadProgramPaths();
  kerneltest::Server server = root.Run({std::string(config::kStarterCountsVariable) + "=1"});
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s)) << ReadAll(root.path + "server.out");
  WriteAll(root.In() + "one.cp", Content(1));
  const std::string unreached = "] Unable to reach the starter to restart Tessaline after 1 conversions "
                                "(LimitConversions=1); asking again until it is reached\r\n";
  ASSERT_TRUE(WaitFor([&] { return root.LogHas(unreached); }, 60s)) << root.Log();
  EXPECT_EQ(ReadAll(root.Out() + "one.cp.out"), Content(1));
  WriteAll(root.In() + "two.cp", Content(2));

  StarterBox starter;
  ASSERT_TRUE(starter.box.Active());
  EXPECT_TRUE(WaitFor([&] { return starter.Got("restart"); }, 60s)) << root.Log();
  const std::string reason = "] Restarting Tessaline after 1 conversions (LimitConversions=1)\r\n";
  EXPECT_TRUE(WaitFor([&] { return root.LogHas(reason); }, 30s)) << root.Log();
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
  const std::string log = root.Log();
  EXPECT_EQ(tessatest::Occurrences(log, unreached), 1u) << log;
  EXPECT_LT(log.find(unreached), log.find(reason)) << log;
  EXPECT_EQ(ReadAll(root.In() + "two.cp"), Content(2)) << log;
  EXPECT_FALSE(std::filesystem::exists(root.Out() + "two.cp.out")) << log;
}

TEST(StarterService, UnitFilePassesTheSystemdCheck) {
  kerneltest::Root root;
  std::string unit = ReadAll(KERNEL_UNIT_FILE);
  ASSERT_FALSE(unit.empty());
  for (size_t at; (at = unit.find("/opt/tessaline/tessaboot")) != std::string::npos;)
    unit.replace(at, std::strlen("/opt/tessaline/tessaboot"), TESSABOOT_PROGRAM);
  WriteAll(root.path + "tessaboot.service", unit);
  kerneltest::Server verify = kerneltest::StartProgram({"/usr/bin/systemd-analyze", "verify", root.path + "tessaboot.service"},
                                                       root.path + "verify.out");
  EXPECT_EQ(verify.Wait(60), 0) << ReadAll(root.path + "verify.out");
  EXPECT_EQ(ReadAll(root.path + "verify.out"), "");
  EXPECT_NE(unit.find("KillMode=mixed"), std::string::npos);
}

// Every file below folder, by relative path, with its content.
// (The running converter's own locks aside.)
std::map<std::string, std::string> TreeContents(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = e.path().string().substr(folder.size());
    if (name.rfind("locks/", 0) != 0) out[name] = e.is_regular_file() ? ReadAll(e.path().string()) : "<folder>";
  }
  return out;
}

std::string Ticket(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& all = "") {
  std::string t = "[JO]\r\n";
  for (const auto& [k, v] : keys) t += k + "=" + v + "\r\n";
  return all.empty() ? t : t + "[#ALL#]\r\n" + all + "\r\n";
}

// Tickets dropped with documents name result folders everywhere: only the
// folder's own trees and the listed roots take results; the installation,
// other folders and links out of the trees stay as they were.
TEST(Server, OutsideTicketsSendResultsOnlyIntoTheirFoldersTrees) {
  ServerRoot root;
  const std::string configs = root.path + "configs/";
  WriteAll(configs + "keep.txt", "installation file");
  const std::string other = root.path + "OTHER/OUT/";
  std::filesystem::create_directories(other);
  WriteAll(other + "theirs.txt", "another folder's result");
  std::filesystem::create_directories(root.Error());
  std::filesystem::create_directory_symlink(configs, root.Error() + "inside-link");
  const std::string shared = root.path + "shared/";
  std::filesystem::create_directories(shared);
  {
    platform::ini::TIniFile ini(root.path + "tessaline.ini");
    ini.WriteString("Main", "TicketResultRoots", shared);
  }
  const auto configsBefore = TreeContents(configs);
  const auto otherBefore = TreeContents(root.path + "OTHER/");
  const struct {
    const char* doc;
    const char* key;
    std::string folder;
    std::string expected;  // where the result lands
  } cases[] = {
      {"a.fail", "ErrorFolder", configs, root.Error() + "a.fail"},
      {"b.cp", "OutputFolder", configs + "../", root.Out() + "b.cp.out"},
      {"c.cp", "OutputFolder", other, root.Out() + "c.cp.out"},
      {"d.fail", "ErrorFolder", root.Error() + "inside-link/", root.Error() + "d.fail"},
      {"e.cp", "OutputFolder", "/", root.Out() + "e.cp.out"},
      {"f.cp", "OrigFolder", root.path + "registry/", root.path + "DEF_FOLDERS/ORIG/f.cp"},
      {"g.cp", "OutputFolder", root.Out() + "sub/", root.Out() + "sub/g.cp.out"},
      {"h.cp", "OutputFolder", shared, shared + "h.cp.out"},
      {"i.fail", "ErrorFolder", root.path, root.Error() + "i.fail"},
  };
  for (const auto& c : cases) {
    WriteAll(root.In() + c.doc + ".$$$", Ticket({{c.key, c.folder}}));
    WriteAll(root.In() + c.doc, std::string("content of ") + c.doc);
  }
  kerneltest::Server server = root.Run();
  ASSERT_TRUE(WaitFor([&] { return kerneltest::Names(root.In()).empty(); }, 60s)) << ReadAll(root.path + "server.out");
  for (const auto& c : cases)
    EXPECT_EQ(ReadAll(c.expected), std::string("content of ") + c.doc) << c.doc << "\n" << root.Log();
  EXPECT_EQ(TreeContents(configs), configsBefore);
  EXPECT_EQ(TreeContents(root.path + "OTHER/"), otherBefore);
  EXPECT_FALSE(std::filesystem::exists("/e.cp.out"));
  EXPECT_FALSE(std::filesystem::exists(root.path + "i.fail"));
  EXPECT_TRUE(root.LogHas("invalid value of ErrorFolder (" + configs + ") refused; the folder's setting stays")) << root.Log();
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
}

// Folders named like a result or an error copy are never taken for a
// leftover; copies of a set-id, executable document are plain data.
TEST(Server, ResultFoldersSurviveAndCopiesCarryNoProgramBits) {
  ServerRoot root;
  std::filesystem::create_directories(root.Out() + "kept.pdf");
  WriteAll(root.Out() + "kept.pdf/inside.txt", "kept");
  std::filesystem::create_directories(root.Error() + "kept.fail");
  WriteAll(root.Error() + "kept.fail/inside.txt", "kept");
  WriteAll(root.In() + "kept.cp", "document");
  WriteAll(root.In() + "setid.fail", "#!/bin/sh\necho planted\n");
  ::chmod((root.In() + "setid.fail").c_str(), 04755);
  WriteAll(root.In() + "kept.fail", "error document");
  kerneltest::Server server = root.Run();
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(root.Error() + "setid.fail") &&
                                   std::filesystem::exists(root.Out() + "kept.cp.out") &&
                                   root.LogHas("Checking file: " + root.In() + "kept.fail"); }, 60s))
      << root.Log();
  EXPECT_EQ(ReadAll(root.Out() + "kept.pdf/inside.txt"), "kept");
  EXPECT_EQ(ReadAll(root.Error() + "kept.fail/inside.txt"), "kept");
  for (const std::string& copy : {root.Error() + "setid.fail", root.path + "DEF_FOLDERS/ORIG/setid.fail"}) {
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0) << copy;
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | 0111), 0u) << copy << " " << std::oct << st.st_mode;
    EXPECT_EQ(ReadAll(copy), "#!/bin/sh\necho planted\n");
  }
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
}

// A job that never ends by itself: its ticket asks for a very long time
// limit, and the input is swapped for a link to another file while it runs.
// The job ends at the folder's limit and its error copy is what it read.
TEST(Server, OutsideTicketNeitherLengthensTheLimitNorPicksTheErrorCopy) {
  ServerRoot root;
  {
    const std::string file = config::FolderConfigFileName("default");
    config::JobOptions job;
    config::ReadFolderConfig(file, job);
    bool word = false;
    for (config::TParserInfo& p : job.aparsers) {
      p.ParserTimeout = 3;
      word = word || p.ParserID == config::ParserKind::Word;
    }
    ASSERT_TRUE(word);
    config::WriteFolderConfig(file, job);
  }
  const std::string secret = root.path + "configs/secret.txt";
  WriteAll(secret, "not for the error folder");
  const std::string marker = SleepMarker(876);
  WriteAll(root.In() + "long.stuck.$$$", Ticket({}, "ParserTimeout=2000000000"));
  WriteAll(root.In() + "long.stuck", "the job's own bytes");
  kerneltest::Server server = root.Run({"KERNEL_TEST_SLEEP=" + marker});
  ASSERT_TRUE(WaitFor([&] { return !NoProcessWithArgument(marker); }, 30s)) << ReadAll(root.path + "server.out");
  std::filesystem::remove(root.In() + "long.stuck");
  std::filesystem::create_symlink(secret, root.In() + "long.stuck");
  // The watchdog ends the job some time after the folder's limit has passed.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(root.Error() + "long.stuck"); }, 120s)) << root.Log();
  EXPECT_EQ(ReadAll(root.Error() + "long.stuck"), "the job's own bytes");
  EXPECT_TRUE(root.LogHas("invalid value of ParserTimeout (2000000000) refused")) << root.Log();
  EXPECT_EQ(ReadAll(secret), "not for the error folder");
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(60), 0);
}

// An error folder with no room left: the log names the cause and the file
// that hit it, and the document stays in the input folder.
TEST(Server, FullErrorFolderIsLoggedAsTheCause) {
  ServerRoot root;
  std::filesystem::create_directories(root.Error());
  const std::string doc = std::string(200 * 1024, 'x');
  WriteAll(root.In() + "big.fail", doc);
  const std::string mounts = "mount -t tmpfs -o size=64k tmpfs '" + root.Error() + "' && exec \"$0\" \"$@\"";
  kerneltest::Server server = root.Run({}, {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", mounts});
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("No space left on device: " + root.Error() + "big.fail"); }, 60s))
      << root.Log() << ReadAll(root.path + "server.out");
  ::kill(server.child.Pid(), SIGTERM);
  ASSERT_EQ(server.Wait(60), 0);
  EXPECT_EQ(ReadAll(root.In() + "big.fail"), doc);
}

using kerneltest::LivePidsWithArgument;

// A converter killed outright leaves its helper running; the next start ends
// it before anything else.
TEST(Server, RestartAfterAKillEndsTheHelpersLeftRunning) {
  ServerRoot root;
  const std::string marker = SleepMarker(765);
  WriteAll(root.In() + "stuck.stuck", "never converted");
  kerneltest::Server first = root.Run({"KERNEL_TEST_SLEEP=" + marker});
  ASSERT_TRUE(WaitFor([&] { return !LivePidsWithArgument(marker).empty(); }, 30s)) << ReadAll(root.path + "server.out");
  const std::vector<pid_t> left = LivePidsWithArgument(marker);
  ::kill(first.child.Pid(), SIGKILL);
  first.Wait(30);
  kerneltest::Server second = root.Run({"KERNEL_TEST_SLEEP=" + marker});
  // The next run takes the document again: its own helper runs, the old one
  // does not.
  EXPECT_TRUE(WaitFor([&] {
    const std::vector<pid_t> now = LivePidsWithArgument(marker);
    return !now.empty() &&
           std::none_of(left.begin(), left.end(), [&](pid_t p) { return std::find(now.begin(), now.end(), p) != now.end(); });
  }, 30s)) << root.Log();
  ::kill(second.child.Pid(), SIGTERM);
  EXPECT_EQ(second.Wait(60), 0);
  EXPECT_TRUE(LivePidsWithArgument(marker).empty());
}

TEST(Roles, LockStatesAcrossProcesses) {
  ServerRoot root;
  kerneltest::Server first = root.Run();
  ASSERT_TRUE(WaitFor([&] { return root.LogHas("Input folders: "); }, 30s));
  EXPECT_TRUE(std::filesystem::exists(root.LockFile()));
  // A second service instance ends at once, saying why on its own terminal,
  // with status 1; the first goes on, and its log hears nothing of it.
  const std::string logBefore = root.Log();
  kerneltest::Server second = kerneltest::StartProgram({KERNEL_TEST_SERVER, "-service"}, root.path + "second.out",
                                                       {"TESSALINE_REGISTRY=" + root.path + "registry"});
  EXPECT_EQ(second.Wait(30), 1);
  const std::string message = "Tessaline is already running on " + root.path.substr(0, root.path.size() - 1);
  EXPECT_EQ(ReadAll(root.path + "second.out"), message + "\n");
  const std::string logAfter = root.Log();
  EXPECT_EQ(logAfter.substr(0, logBefore.size()), logBefore);
  EXPECT_EQ(logAfter.find("already running"), std::string::npos) << logAfter;
  EXPECT_TRUE(std::filesystem::exists(root.LockFile()));
  EXPECT_TRUE(root.LogHas("Running as a service: True")) << root.Log();
  // A killed instance frees its role.
  ::kill(first.child.Pid(), SIGKILL);
  first.Wait(30);
  kerneltest::Server third = root.Run();
  EXPECT_TRUE(WaitFor([&] { return root.Log().find("Tessaline version: ") != root.Log().rfind("Tessaline version: "); }, 30s));
  ::kill(third.child.Pid(), SIGTERM);
  EXPECT_EQ(third.Wait(30), 0);
}

}  // namespace
}  // namespace kernel
