// The automation object against the real converter: `make run`'s script
// starts the service on a root of its own, and the object (in process)
// reaches it only through the root's folders, as its clients do. The
// results are judged by qpdf, pdfinfo and pdftotext.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

#include "bridge/Tessaline.h"
#include "bridge/tests/ParkerProcess.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/JobTicket.h"
#include "converter/config/Messenger.h"
#include "converter/config/UtilsLocks.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "tests/support/InstallRoot.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = platform::fs;
using namespace std::chrono_literals;
using kerneltest::ReadAll;
using kerneltest::WaitFor;

std::string Judge(const std::vector<std::string>& argv, int* code = nullptr) {
  const tessatest::RunResult r = tessatest::Run(argv);
  if (code) *code = r.exited ? r.code : -1;
  return r.output;
}

class RealConverter : public ::testing::Test {
protected:
  void SetUp() override {
    base_ = platform::ids::MakeTempDir("/tmp/", "bridgerun");
    root_ = base_ + "run/";
    // The clients' folders lie below the test's folder, which the
    // administrator lists among the roots a ticket may name results in.
    fs::ForceDirectories(root_);
    WriteSettings(base_);
    StartConverter();
    // The object finds the installation through the root's own hive.
    registry_ = std::make_unique<tessatest::ScopedEnv>("TESSALINE_REGISTRY", root_ + "registry");
    config::LoadProgramPaths();
    fs::ForceDirectories(base_ + "client/");
  }
  void TearDown() override {
    StopConverter();
    registry_.reset();
    config::LoadProgramPaths();
    fs::DeleteTree(base_);
  }
  void WriteSettings(const std::string& roots) {
    tessatest::WriteWholeFile(root_ + "tessaline.ini",
                              "[Main]\r\nCreateLogFiles=1\r\nTicketResultRoots=" + roots + "\r\n");
  }
  void StartConverter() {
    ::unlink((base_ + "run.out").c_str());
    // The recording stand-in for outside tools reads its script there.
    server_ = std::make_unique<kerneltest::Server>(kerneltest::StartProgram(
        {"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-main", TESSA_BINARY_DIR}, base_ + "run.out",
        {"TESSALINE_RUN_ROOT=" + root_, "TESSAFAKE_SCRIPT=" + base_ + "fake.script"}));
    ASSERT_TRUE(WaitFor([&] { return ReadAll(base_ + "run.out").find("Input folders:") != std::string::npos; }, 90s))
        << ReadAll(base_ + "run.out");
  }
  // The converter's own bus, as its banner names it.
  std::string BusAddress() {
    const std::string banner = ReadAll(base_ + "run.out");
    const std::string tag = "Automation bus:      DBUS_SESSION_BUS_ADDRESS=";
    const size_t at = banner.find(tag);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no automation bus: " << banner;
      return {};
    }
    return banner.substr(at + tag.size(), banner.find('\n', at) - at - tag.size());
  }
  // A call of `autocall` on that bus; what it printed.
  std::string Autocall(const std::vector<std::string>& words) {
    const std::string address = BusAddress();
    if (address.empty()) return {};
    std::vector<std::string> argv{"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + address,
                                  "TESSALINE_REGISTRY=" + root_ + "registry", TESSA_AUTOCALL_PROGRAM};
    argv.insert(argv.end(), words.begin(), words.end());
    const tessatest::RunResult r = tessatest::Run(argv);
    EXPECT_TRUE(r.exited && r.code == 0) << r.output;
    return r.output;
  }
  void StopConverter() {
    if (!server_) return;
    ::kill(server_->child.Pid(), SIGTERM);
    EXPECT_EQ(server_->Wait(60), 0) << ReadAll(base_ + "run.out");
    server_.reset();
  }
  std::string Doc(const std::string& name, const std::string& body) {
    tessatest::WriteWholeFile(base_ + name, body);
    return base_ + name;
  }
  static std::string Page(const std::string& words) {
    return "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (" + words + ") show showpage\n";
  }
  std::string Log() const {
    std::string log;
    for (const std::string& name : kerneltest::Names(root_ + "LogFiles/")) log += ReadAll(root_ + "LogFiles/" + name);
    return log;
  }
  std::string In() const { return root_ + "DEF_FOLDERS/IN/"; }
  std::string Out() const { return root_ + "DEF_FOLDERS/OUT/"; }

  std::string base_, root_;
  std::unique_ptr<kerneltest::Server> server_;
  std::unique_ptr<tessatest::ScopedEnv> registry_;
  bridge::TTessaline t_;
};

TEST_F(RealConverter, SubmittedPostScriptArrivesWithItsTitleAndAStaleTicketAddsNothing) {
  const std::string doc = Doc("report.ps", Page("Quarterly report"));
  t_.setParameter("Title", "Quarterly");
  ASSERT_EQ(t_.submitFile(doc, ""), 0);
  EXPECT_EQ(t_.checkStatus(doc, ""), 2);
  ASSERT_TRUE(WaitFor([&] { return t_.checkStatus(doc, "") == 0; }, 90s)) << ReadAll(base_ + "run.out");
  int code = 0;
  const std::string check = Judge({"/usr/bin/qpdf", "--check", Out() + "report.pdf"}, &code);
  EXPECT_EQ(code, 0) << check;
  EXPECT_NE(Judge({"/usr/bin/pdfinfo", Out() + "report.pdf"}).find("Title:           Quarterly"), std::string::npos);
  EXPECT_TRUE(WaitFor([&] { return kerneltest::Names(In()).empty(); }, 60s)) << "no ticket left";

  // A ticket a failed submission left with a user password: the next
  // submission of that name replaces it, so the result opens freely.
  tessatest::WriteWholeFile(In() + "memo.ps.$$$", "[JO]\r\nuserpwd=" + config::ScramblePassword("stale") + "\r\n");
  bridge::TTessaline fresh;
  const std::string memo = Doc("memo.ps", Page("Memo"));
  ASSERT_EQ(fresh.submitFile(memo, ""), 0);
  ASSERT_TRUE(WaitFor([&] { return fresh.checkStatus(memo, "") == 0; }, 90s)) << ReadAll(base_ + "run.out");
  EXPECT_NE(Judge({"/usr/bin/qpdf", "--show-encryption", Out() + "memo.pdf"}).find("File is not encrypted"),
            std::string::npos);
}

TEST_F(RealConverter, ConvertFileWaitsForTheOutcome) {
  EXPECT_TRUE(t_.isConverterActive());
  ASSERT_EQ(t_.convertFile(Doc("hello.ps", Page("Hello from the bridge")), base_ + "client", 90), 0)
      << ReadAll(base_ + "run.out");
  EXPECT_NE(Judge({"/usr/bin/pdftotext", base_ + "client/hello.pdf", "-"}).find("Hello from the bridge"),
            std::string::npos);

  // Broken PostScript with an error folder of the client's: the error copy
  // is found there and taken away with its job's folder; the rest stays.
  const std::string mine = base_ + "errors/";
  fs::ForceDirectories(mine);
  tessatest::WriteWholeFile(mine + "keep.txt", "mine");
  bridge::TTessaline withErrors;
  withErrors.setParameter("ErrorFolder", mine);
  EXPECT_EQ(withErrors.convertFile(Doc("broken.ps", "%!PS\n/nosuchoperator cvx exec showpage\n"), base_ + "client", 90),
            1)
      << ReadAll(base_ + "run.out");
  EXPECT_EQ(tessatest::FolderEntries(mine), std::vector<std::string>{"keep.txt"});

  StopConverter();
  EXPECT_FALSE(t_.isConverterActive());
  EXPECT_EQ(t_.convertFile(Doc("late.ps", Page("Late")), base_ + "client", 3), 259);
  EXPECT_TRUE(kerneltest::Names(In()).empty()) << "nothing left behind";
}

// The root's own programs, started by hand through its links with no hive
// named, find the installation from the root: autocall finds the class in
// the root's hive and the server it reaches, started on a bus of its own,
// serves the root. Whether the converter is active is whether an instance
// runs: a lock file that a killed instance left readable by all (as an
// earlier version made it), held shared by another account, holds no role.
TEST_F(RealConverter, TheRootsProgramsFindItAndActivityIsARunningInstanceNotAnotherAccountsLock) {
  const std::string dir = base_ + "bus/";
  fs::ForceDirectories(dir + "services/");
  tessatest::PrivateBus bus(dir, dir + "services/");
  ASSERT_FALSE(bus.Address().empty());
  const std::vector<std::string> byHand{"/usr/bin/env", "-u", "TESSALINE_REGISTRY", "-u", "DBUS_STARTER_BUS_TYPE",
                                        "DBUS_SESSION_BUS_ADDRESS=" + bus.Address()};
  std::vector<std::string> serve = byHand;
  serve.push_back(root_ + "tessabridge");
  kerneltest::Server server = kerneltest::StartProgram(serve, base_ + "bridge.out");
  std::vector<std::string> call = byHand;
  call.insert(call.end(), {root_ + "autocall", "Varnel.Tessaline", "converterPath", ";", "isConverterActive"});
  tessatest::RunResult answer;
  EXPECT_TRUE(WaitFor([&] {
    answer = tessatest::Run(call);
    return answer.exited && answer.code == 0;
  }, 30s)) << answer.output << ReadAll(base_ + "bridge.out");
  EXPECT_EQ(answer.output, root_ + "\nTrue\n");
  ::kill(server.child.Pid(), SIGTERM);
  EXPECT_EQ(server.Wait(30), 0) << ReadAll(base_ + "bridge.out");

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  const std::string locks = root_ + "configs/locks/";
  const std::string lock = locks + "TessalineSRV.lock";
  kerneltest::OpenWayTo(locks, base_);
  const std::string flags = base_ + "intruder/";
  fs::ForceDirectories(flags);
  kerneltest::OpenToEveryone(flags, base_);
  const std::vector<pid_t> starter = kerneltest::LivePidsWithArgument(root_ + "tessaboot ");
  const std::vector<pid_t> instance = kerneltest::LivePidsWithArgument(root_ + "tessaline -service");
  ASSERT_EQ(starter.size(), 1u);
  ASSERT_EQ(instance.size(), 1u);
  ASSERT_EQ(::kill(starter[0], SIGSTOP), 0);
  ASSERT_EQ(::kill(instance[0], SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return !kerneltest::IsLiveProcess(instance[0]); }, 30s));
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  kerneltest::Server holder = kerneltest::Intruder(flags + "held", {lock});
  ASSERT_TRUE(WaitFor([&] { return fs::FileExists(flags + "held.held"); }, 30s)) << ReadAll(flags + "held.out");
  ASSERT_TRUE(config::IsFileLocked(lock)) << "the file looks busy";

  const std::string debug = base_ + "debug.log";
  t_.setDebugToFile(debug);
  EXPECT_FALSE(t_.isConverterActive());
  EXPECT_EQ(ReadAll(debug), "debugToFile: " + debug + "\r\nisFileInUse: fileToCheck=" + lock +
                                " | Result=False\r\nisConverterActive: Result=False\r\n");
  t_.setDebugToFile("");

  // The starter goes on: its new instance takes the role, and is seen.
  ASSERT_EQ(::kill(starter[0], SIGCONT), 0);
  EXPECT_TRUE(WaitFor([&] { return t_.isConverterActive(); }, 90s)) << ReadAll(base_ + "run.out");
  EXPECT_TRUE(kerneltest::IsLiveProcess(holder.child.Pid()));
}

// Passwords set over the bus for the signing add-in travel scrambled in the
// ticket and reach the signing tool as they were set. The tool is the
// recording stand-in, installed where the signing product's key says and
// announced to the running converter by a reload; it keeps a copy of the
// ticket as the job has it while the tool runs.
TEST_F(RealConverter, SigningPasswordsSetOverTheBusReachTheSigningToolAsSet) {
  const std::string tools = base_ + "seal/cmdLine/";
  fs::ForceDirectories(tools);
  ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, (tools + "sealcli").c_str()), 0);
  const std::string calls = base_ + "calls.log", seen = base_ + "ticket-seen.$$$";
  tessatest::WriteWholeFile(base_ + "fake.script", "[sealcli]\nlog=" + calls +
                                                       "\nenv=SEALCLI_CERTPWD\nenv=SEALCLI_TIMESERVERPWD\ncopy=" +
                                                       In() + "signed.ps.$$$ -> " + seen + "\n");
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\VarnelPDF\\Sealmark", "PATH", base_ + "seal"));
  {
    config::TMessenger box;
    box.SetBoxName("VarnelTessalineSRV");
    box.SendLine(".", "#updateconfig# reload");
  }
  ASSERT_TRUE(WaitFor([&] { return Log().find("Configuration reloaded") != std::string::npos; }, 30s)) << Log();

  const std::string doc = Doc("signed.ps", Page("Signed"));
  EXPECT_EQ(Autocall({"Varnel.Tessaline", "setAddinParameter", "sealmark", "timeserverpassword", "secret123", ";",
                      "setAddinParameter", "sealmark", "CertificatePassword", "C3rt-secret", ";",
                      "setAddinParameter", "sealmark", "timestamp", "1", ";",
                      "setAddinParameter", "sealmark", "AppearanceText", "Invisible", ";", "submitFile", doc, ""}),
            "0\n0\n0\n0\n0\n");
  ASSERT_TRUE(WaitFor([&] { return fs::FileExists(Out() + "signed.pdf"); }, 90s)) << ReadAll(base_ + "run.out") << Log();

  const std::string recorded = ReadAll(calls);
  EXPECT_NE(recorded.find("env=SEALCLI_TIMESERVERPWD=secret123\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("env=SEALCLI_CERTPWD=C3rt-secret\n"), std::string::npos) << recorded;
  const std::string ticket = ReadAll(seen);
  ASSERT_FALSE(ticket.empty());
  const platform::ini::TIniFile ini(seen);
  EXPECT_EQ(ini.ReadString("SEALMARK", "TimeStampServerPassword", ""), config::ScramblePassword("secret123"));
  EXPECT_EQ(ini.ReadString("SEALMARK", "CertificatePassword", ""), config::ScramblePassword("C3rt-secret"));
  for (const std::string secret : {"secret123", "C3rt-secret"}) {
    std::string wide;
    for (char c : secret) wide += {c, '\0'};
    EXPECT_EQ(ticket.find(wide), std::string::npos) << secret;
    EXPECT_EQ(ticket.find(secret), std::string::npos) << secret;
  }
}

// Another program opens 64 connections on the run's bus and parks four
// sleeps of ten minutes on each: it holds its process's share of the
// waiting calls, and a client that parks nothing hands a document over and
// converts another all the same.
TEST_F(RealConverter, AProgramParkingSleepsOnManyConnectionsKeepsNoOtherClientFromConverting) {
  const std::string address = BusAddress();
  ASSERT_FALSE(address.empty());
  bridgetest::Parker parker = bridgetest::ParkSleeps(base_, address, 64, 4);
  ASSERT_TRUE(parker.ready) << parker.output;
  EXPECT_EQ(parker.parked, 64) << parker.output;
  EXPECT_EQ(parker.refused, (std::map<std::string, int>{{"Varnel.Tessaline.Error.WaitsPerProcess", 192}}))
      << parker.output;

  const std::string handed = Doc("handed.ps", Page("Handed over"));
  EXPECT_EQ(Autocall({"Varnel.Tessaline", "submitFile", handed, ""}), "0\n");
  EXPECT_EQ(Autocall({"Varnel.Tessaline", "convertFile", Doc("waited.ps", Page("Waited for")), base_ + "client", "90"}),
            "0\n")
      << ReadAll(base_ + "run.out");
  EXPECT_NE(Judge({"/usr/bin/pdftotext", base_ + "client/waited.pdf", "-"}).find("Waited for"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return fs::FileExists(Out() + "handed.pdf"); }, 90s)) << ReadAll(base_ + "run.out");
  int code = 0;
  const std::string check = Judge({"/usr/bin/qpdf", "--check", Out() + "handed.pdf"}, &code);
  EXPECT_EQ(code, 0) << check;
  EXPECT_TRUE(kerneltest::IsLiveProcess(parker.process.child.Pid())) << "its sleeps still wait";
}

TEST_F(RealConverter, AResultFolderTheConverterWouldNotHonourIsRefusedAtTheCallUntilTheAdministratorOpensIt) {
  const std::string outside = platform::ids::MakeTempDir("/tmp/", "bridgeoutside");
  const std::string doc = Doc("memo.ps", Page("Memo for a folder of my own"));
  // Refused before anything is submitted: nothing to wait for.
  EXPECT_EQ(Autocall({"Varnel.Tessaline", "convertFile", doc, outside, "60"}), "-10\n");
  EXPECT_TRUE(kerneltest::Names(In()).empty());
  EXPECT_TRUE(kerneltest::Names(Out()).empty()) << "nothing in the default OUT";
  EXPECT_TRUE(kerneltest::Names(outside).empty());

  // The administrator lists the folder; the converter reads it at its start.
  StopConverter();
  WriteSettings(base_ + ";" + outside);
  StartConverter();
  EXPECT_EQ(Autocall({"Varnel.Tessaline", "convertFile", doc, outside, "90"}), "0\n") << ReadAll(base_ + "run.out");
  EXPECT_NE(Judge({"/usr/bin/pdftotext", outside + "memo.pdf", "-"}).find("Memo for a folder of my own"),
            std::string::npos);
  EXPECT_TRUE(kerneltest::Names(Out()).empty());
  fs::DeleteTree(outside);
}

}  // namespace
