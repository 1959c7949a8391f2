// The automation server as its clients meet it: one private bus for the
// whole program (a dbus-daemon with its own configuration, activating what
// "/regserver" registered), a private installation with a default folder,
// and the real toolkit in its modules folder. Objects made in process drive
// the same member table for the cases that need no bus.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "bridge/Submission.h"
#include "bridge/tests/ParkerProcess.h"
#include "bridge/Tessaline.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/JobTicket.h"
#include "converter/config/JobTicketReader.h"
#include "converter/config/ParserKind.h"
#include "converter/config/ParserTable.h"
#include "converter/config/JobParamNames.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/ResultName.h"
#include "converter/config/tests/ResultNameCases.h"
#include "converter/config/UtilsLocks.h"
#include "platform/automation.h"
#include "platform/automation_server.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/tests/cupsd_fixture.h"
#include "tests/support/ExchangeRace.h"
#include "tests/support/InstallRoot.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = platform::fs;
namespace automation = platform::automation;
using automation::Variant;

// ---- the program's fixture: an installation and a bus ------------------------------------

struct World {
  // Ends in a slash, like the other folder strings here: paths are built by plain concatenation,
  // so base + "inst/" needs no separator added. A new field must keep that form.
  std::string base;     // everything below it is removed at the end
  // Goes into the private registry as the value Path, for this process and for the programs the
  // tests start. The configuration, the three DEF folders and the toolkit's modules folder lie
  // below it.
  std::string root;     // the installation ("Path")
  // The input, output and error folders of the folder DEF. Many tests check that the input folder
  // is empty at their end, so a test that leaves a document or a subfolder there makes a later one
  // fail.
  std::string in, out, err;
  std::string busAddress;
  // Released by hand in TearDown before the tree is deleted, because the bus keeps its files below
  // base.
  std::unique_ptr<tessatest::PrivateBus> bus;
};
// Null until the environment's SetUp has run. Test bodies and fixtures may use it, but static
// initializers and the code that registers the tests may not.
World* gWorld = nullptr;

// googletest runs SetUp once before the first test and TearDown once after the last. The variables
// set with setenv are inherited by the child processes, which is how autocall, tessabridge and
// busctl come to use the private registry and the private bus.
class BusEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // A function-local static, so the world outlives SetUp and gWorld stays valid for the tests
    // and for TearDown. No test frees it.
    static World w;
    gWorld = &w;
    w.base = platform::ids::MakeTempDir("/tmp/", "bridgetest");
    // A caller of another account must reach the bus's socket.
    ::chmod(w.base.c_str(), 0755);
    // The root must be settled before the next lines, since the three folder paths, the registry
    // value Path and the toolkit link are all derived from it.
    w.root = w.base + "inst/";
    w.in = w.root + "DEF_FOLDERS/IN/";
    w.out = w.root + "DEF_FOLDERS/OUT/";
    w.err = w.root + "DEF_FOLDERS/ERROR/";
    // The folders come first: the link below needs modules/, the list file needs configs/, and the
    // registry and the bus are pointed at registry/ and services/ right afterwards.
    for (const std::string& f : {w.in, w.out, w.err, w.root + "configs/locks/", w.root + "modules/", w.base + "tmp/",
                                 w.base + "services/", w.base + "registry/"})
      ASSERT_TRUE(fs::ForceDirectories(f));
    // The real toolkit under the name the server looks for. BridgeLines swaps this link for a
    // recording program during its tests and puts it back in TearDown, so the other fixtures can
    // count on the real one.
    ASSERT_EQ(::symlink(TESSA_VRIMG_PROGRAM, (w.root + "modules/vrimg").c_str()), 0);
    ::setenv("TESSALINE_REGISTRY", (w.base + "registry").c_str(), 1);
    ::setenv("TESSALINE_DBUS_SERVICES", (w.base + "services").c_str(), 1);
    // Opened after TESSALINE_REGISTRY is set, so that the values written here land in the private
    // hive and not in the one of the machine running the tests.
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "Path", w.root));
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "TEMP", w.base + "tmp/"));
    // Has to follow the two registry writes, which give it Path and TEMP, and precede WriteFolder,
    // which gets the name of the folder file from config.
    config::LoadProgramPaths();
    WriteFolder("DEF", w.in, w.out, w.err, "PDF");
    // The clients' folders lie below the test's folder, which the
    // administrator opens to callers.
    tessatest::WriteWholeFile(w.root + "tessaline.ini", "[Main]\r\nTicketResultRoots=" + w.base + "\r\n");
    // Ties the ID DEF to its input folder. The ID must match the one passed to WriteFolder above:
    // the list says which folder is watched, and the file named after the ID says what happens to
    // its documents.
    tessatest::WriteWholeFile(w.root + "configs/inputFolders.cfg",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<inputFolders>\r\n<FOLDER Name=\"" + w.in +
                                  "\" ID=\"DEF\"/>\r\n</inputFolders>\r\n");

    // The second argument is the folder the bus takes activation files from. It is the same one
    // TESSALINE_DBUS_SERVICES names, so the file that /RegServer writes below lets the bus start
    // the server by itself at the first call of its name.
    w.bus = std::make_unique<tessatest::PrivateBus>(w.base, w.base + "services");
    w.busAddress = w.bus->Address();
    ASSERT_FALSE(w.busAddress.empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", w.busAddress.c_str(), 1);
    // Runs as a child with the variables set above, so its class entries and its activation file
    // go to the private folders. The spelling differs on purpose from the lower-case switch in the
    // usage text: switches are matched without regard to case.
    const auto reg = tessatest::Run({TESSA_BRIDGE_PROGRAM, "/RegServer"});
    ASSERT_TRUE(reg.exited && reg.code == 0) << reg.output;
  }
  // The order matters: the bus stops first, then the tree that holds its files goes.
  void TearDown() override {
    gWorld->bus.reset();
    fs::DeleteTree(gWorld->base);
  }

  // Static and public because FoldersFollowChainsAndStatusReadsTheResultFolders also calls it, to
  // put the DEF folder back after it has rewritten it. Options not named here keep the defaults of
  // JobOptions.
  static void WriteFolder(const std::string& id, const std::string& in, const std::string& out, const std::string& err,
                          const std::string& type) {
    config::JobOptions job;
    job.InputFolder = in;
    job.OutputFolder = out;
    job.ErrorFolder = err;
    job.JobType = type;
    config::WriteFolderConfig(config::FolderConfigFileName(id), job);
  }
};

// Registered from a static initializer, so the environment is known before the tests run.
// googletest takes ownership of the pointer and deletes it; the variable exists for this side
// effect.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// Runs busctl against the private bus. The prefix goes in front of the program, for instance
// setpriv with its options to act as another account. The output is returned on failure too, so a
// test can look for the error text; ok is true just for a normal exit with code 0.
std::string Busctl(const std::vector<std::string>& args, bool* ok = nullptr, const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {"/usr/bin/busctl", "--address=" + gWorld->busAddress});
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = tessatest::Run(argv);
  if (ok) *ok = r.exited && r.code == 0;
  return r.output;
}

// Asks the bus daemon instead of the server. A call to the server's own name would make the bus
// start it, and the answer would then be yes each time; NameHasOwner leaves things as they are.
bool ServerRunning() {
  return Busctl({"call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s",
                 bridge::kProgID})
             .find("true") != std::string::npos;
}

// ---- on the bus ------------------------------------------------------------------------------------

TEST(BridgeBus, AutocallReachesTheActivatedServerWhichEndsAfterItsLastObject) {
  // The first timeOut has one word after it and is a writable property, so autocall puts it and
  // prints nothing; the second has none and is read, giving 7. Code -8 has an empty text, which
  // prints as an empty line, and 259 prints as timeout. That makes four lines from five calls.
  const auto r = tessatest::Run({TESSA_AUTOCALL_PROGRAM, "Varnel.Tessaline", "version", ";", "timeOut", "7", ";",
                                 "timeOut", ";", "errorCodeToString", "-8", ";", "errorCodeToString", "259"});
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "6.1\n7\n\ntimeout\n");
  // The server stays a few seconds after its last object before it ends, so the test polls every
  // 100 ms. The 30 seconds are an upper bound, not the expected time.
  EXPECT_TRUE(tessatest::WaitUntil([] { return !ServerRunning(); }, std::chrono::seconds(30),
                                   std::chrono::milliseconds(100)));
}

TEST(BridgeBus, AFailingMemberReachesTheCallerWithItsMessage) {
  // One word follows debugToFile, so it is a property set. The folder does not exist, the setter
  // fails in the server, and autocall reports the message that came over the bus and leaves its
  // loop. The second version is then never called, which is why 6.1 must not appear twice in a
  // row.
  const auto r = tessatest::Run({TESSA_AUTOCALL_PROGRAM, "Varnel.Tessaline", "version", ";", "debugToFile",
                                 gWorld->base + "missing/folder/debug.log", ";", "version"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("Unable to write to the debug file"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("6.1\n6.1"), std::string::npos) << "stops at the first failure: " << r.output;
  // The member has no arguments, so autocall goes straight to Call without asking whether it is a
  // writable property. The name must appear in the error, since that is all a user has to find the
  // misspelt word.
  const auto unknown = tessatest::Run({TESSA_AUTOCALL_PROGRAM, "Varnel.Tessaline", "noSuchMember"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.output.find("noSuchMember"), std::string::npos) << unknown.output;
}

TEST(BridgeBus, ObjectsOfTwoClientsStayApart) {
  // Both objects live in the same server process, so a value shared between them by mistake would
  // show up in b. The second ProgID is in lower case and must find the same class.
  auto a = automation::CreateOleObject("Varnel.Tessaline");
  auto b = automation::CreateOleObject("varnel.tessaline");
  a->Put("timeOut", Variant(5));
  EXPECT_EQ(a->Call("setParameter", {Variant("DocumentTitle"), Variant("only a")}).AsInt(), 0);
  EXPECT_EQ(a->Get("timeOut").AsInt(), 5);
  // The default of a fresh object, in seconds, also used elsewhere in this file as a known answer.
  // The member name is matched without regard to case.
  EXPECT_EQ(b->Get("TIMEOUT").AsInt(), 360);
  EXPECT_EQ(b->Get("debugToFile").AsString(), "");
  // Set through DocumentTitle on a, asked for here as title and below as pdftitle. The three names
  // stand for one parameter, so not_found on b shows separate stores and not a misspelt name.
  EXPECT_EQ(b->Call("getParameter", {Variant("title")}).AsString(), "not_found");
  EXPECT_EQ(a->Call("getParameter", {Variant("pdftitle")}).AsString(), "only a");
}

TEST(BridgeBus, AnotherConnectionCannotUseAnObject) {
  // This connection makes the object; busctl then comes from a second connection of the same
  // account. A refusal therefore shows that an object belongs to the connection that created it,
  // not to the user.
  auto conn = sdbus::createSessionBusConnection();
  auto factory = sdbus::createProxy(*conn, bridge::kProgID, "/");
  sdbus::ObjectPath path;
  // Objects are made through the factory at the path "/", whose interface is the ProgID followed
  // by ".Factory". Create takes the class name and returns the path of the new object, which later
  // calls address.
  factory->callMethod("Create").onInterface(std::string(bridge::kProgID) + ".Factory").withArguments(std::string(bridge::kProgID)).storeResultsTo(path);
  auto own = sdbus::createProxy(*conn, bridge::kProgID, path);
  std::string guid;
  own->callMethod("GUID").onInterface(bridge::kProgID).storeResultsTo(guid);
  // 32 hexadecimal digits and 4 hyphens, without braces.
  EXPECT_EQ(guid.size(), 36u);

  bool ok = true;
  const std::string call = Busctl({"call", bridge::kProgID, path, bridge::kProgID, "GUID"}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(call.find("Access denied"), std::string::npos) << call;
  const std::string get = Busctl({"get-property", bridge::kProgID, path, bridge::kProgID, "timeOut"}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(get.find("Access denied"), std::string::npos) << get;
  // Besides the error, the missing file is the proof: setting debugToFile writes a first line to
  // the log at once, so a setter that ran before the refusal would have left stolen.log behind.
  Busctl({"set-property", bridge::kProgID, path, bridge::kProgID, "debugToFile", "s", gWorld->base + "stolen.log"}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fs::FileExists(gWorld->base + "stolen.log"));
}

TEST(BridgeBus, ACallerOutsideTheInstallationsGroupIsRefused) {
  // Changing the account with setpriv needs root. The folder of the bus was opened with mode 0755
  // in SetUp, so the other account does reach the socket, and the refusal below comes as an access
  // error and not as a failed connection.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  bool ok = true;
  const std::string out = Busctl({"call", bridge::kProgID, "/", std::string(bridge::kProgID) + ".Factory", "Create", "s",
                                  bridge::kProgID},
                                 &ok, {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Access denied"), std::string::npos) << out;
}

TEST(BridgeBus, AnEndedBusEndsTheServerWithALogLineAndFailsTheClientsCall) {
  // A bus of this test's own, with the server started by hand on it.
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "endedbus");
  // The services folder is this test's new, empty one, so nothing can be activated on this bus.
  // The server is the one started below, and it does not come back once it has ended.
  auto bus = std::make_unique<tessatest::PrivateBus>(dir, dir);
  ASSERT_FALSE(bus->Address().empty());
  // Given to the child processes alone. The environment of the test program keeps naming the
  // shared bus, so tests that run later are not affected.
  const std::string env = "DBUS_SESSION_BUS_ADDRESS=" + bus->Address();
  kerneltest::Server server = kerneltest::StartProgram({TESSA_BRIDGE_PROGRAM}, dir + "server.out", {env});
  // Owning the name is the sign that the server is ready. The client must not start before that,
  // because on this bus a call to a name without an owner fails instead of starting a server.
  const auto owned = [&] {
    return tessatest::Run({"/usr/bin/busctl", "--address=" + bus->Address(), "call", "org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s", bridge::kProgID})
               .output.find("true") != std::string::npos;
  };
  ASSERT_TRUE(kerneltest::WaitFor(owned, std::chrono::seconds(30))) << kerneltest::ReadAll(dir + "server.out");
  // The client is in a call that outlasts the bus.
  kerneltest::Server client = kerneltest::StartProgram(
      {TESSA_AUTOCALL_PROGRAM, bridge::kProgID, "version", ";", "doSleep", "8000", ";", "version"}, dir + "client.out",
      {env});
  // Its object is there once the server lists it (the client's output
  // reaches the file only when it ends).
  const auto hasObject = [&] {
    return tessatest::Run({"/usr/bin/busctl", "--address=" + bus->Address(), "tree", "--list", bridge::kProgID})
               .output.find("/objects/") != std::string::npos;
  };
  ASSERT_TRUE(kerneltest::WaitFor(hasObject, std::chrono::seconds(30)));
  // Cuts the bus while the client is between its first and its last call. doSleep lasts 8 seconds,
  // so the second version cannot have been answered before, and its text must be missing from the
  // client's output below.
  bus.reset();
  // The exit code autocall gives when a call throws: the lost connection reaches it as an ordinary
  // exception and does not leave it hanging for the rest of the sleep.
  EXPECT_EQ(client.Wait(60), 1);
  const std::string said = kerneltest::ReadAll(dir + "client.out");
  EXPECT_EQ(said.find("6.1\n6.1"), std::string::npos) << said;
  EXPECT_NE(said.find("autocall: "), std::string::npos) << said;
  // Exit code 1 tells a lost bus from an ordinary end, for which EndServer expects 0 after
  // SIGTERM.
  EXPECT_EQ(server.Wait(60), 1);
  const std::string log = kerneltest::ReadAll(dir + "server.out");
  EXPECT_NE(log.find("the bus connection was lost"), std::string::npos) << log;
}

// A field of /proc/<pid>/status as a number (kB for memory); -1 when missing.
long ProcessStatus(pid_t pid, const std::string& field) {
  const std::string status = kerneltest::ReadAll("/proc/" + std::to_string(pid) + "/status");
  // The line break in front and the colon behind keep the search from stopping at a name that
  // merely contains the field. The very first line of the file has no line break before it, so its
  // field cannot be asked for this way.
  const size_t at = status.find("\n" + field + ":");
  // Adds 2 for the line break and the colon. strtol then skips the blanks and stops at the unit:
  // "VmRSS:", a tab and "12345 kB" give 12345.
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + field.size() + 2, nullptr, 10);
}

// One client of a server: a connection of its own and the objects it made.
struct BusClient {
  // Opens a connection of its own, which is what the server counts as one client. No event loop
  // runs yet: blocking calls work at once, but replies to asynchronous calls are delivered after
  // the test calls enterEventLoopAsync.
  explicit BusClient(const std::string& address) : conn(sdbus::createSessionBusConnectionWithAddress(address)) {}
  // The object's path, or the error's name.
  std::string Create() {
    // Success and failure share one return value. Callers tell them apart by the start of the
    // text: a path begins with "/objects/", while a refusal reads like
    // "Varnel.Tessaline.Error.ObjectsPerClient".
    try {
      auto factory = sdbus::createProxy(*conn, bridge::kProgID, "/");
      sdbus::ObjectPath path;
      factory->callMethod("Create").onInterface(std::string(bridge::kProgID) + ".Factory")
          .withArguments(std::string(bridge::kProgID)).storeResultsTo(path);
      // Keeps a proxy for each object in the order of creation, so that objects[0] is the first
      // one made. A refused Create throws before this line and adds nothing.
      objects.push_back(sdbus::createProxy(*conn, bridge::kProgID, path));
      return path;
    } catch (const sdbus::Error& e) {
      return e.getName();
    }
  }
  // The error's name of a call of the member with one text, empty for none.
  std::string CallWithText(sdbus::IProxy& object, const std::string& member, const std::string& text) {
    // The first argument is fixed to Title, so this fits members that take a name and a text, such
    // as setParameter. The member's own result code is dropped: an empty return means the call was
    // answered, not that the value was accepted.
    try {
      int32_t r = 0;
      // The bus itself takes its time over a large message on a busy machine.
      object.callMethod(member).onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(10))
          .withArguments(std::string("Title"), text).storeResultsTo(r);
      return {};
    } catch (const sdbus::Error& e) {
      lastMessage = e.getMessage();
      return e.getName();
    }
  }
  // Declared before the proxies, which refer to it: members are destroyed in reverse order, so the
  // proxies go first and the connection closes last.
  std::unique_ptr<sdbus::IConnection> conn;
  std::vector<std::unique_ptr<sdbus::IProxy>> objects;
  // Written by CallWithText when the call fails, and not cleared by a later success. Read it
  // straight after the failure it belongs to.
  std::string lastMessage;
};

// A server started by hand on a bus of the test's own with limits of the
// installation's settings (read at its start), once it answers. Freed memory
// goes back at once (the sanitizer would keep it in its quarantine), so that
// the resident size shows what the server holds.
kerneltest::Server StartServerWithLimits(const std::string& dir, const std::string& address,
                                         const std::vector<std::pair<const char*, int>>& limits) {
  // The limits travel through the private hive that all servers of this program read, because the
  // server takes them from its settings at its start and not from its command line.
  const std::string key = "SOFTWARE\\Varnel\\Tessaline";
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  for (const auto& [name, value] : limits) EXPECT_TRUE(hklm.WriteInteger(key, name, value));
  // Options already set for the run are kept in front and the quarantine size is added after a
  // colon, so a sanitizer build still follows what the caller asked for.
  const char* asan = std::getenv("ASAN_OPTIONS");
  kerneltest::Server server = kerneltest::StartProgram(
      {TESSA_BRIDGE_PROGRAM}, dir + "server.out",
      {"DBUS_SESSION_BUS_ADDRESS=" + address, "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":quarantine_size_mb=0"});
  {
    // An object made by the probe shows that the server owns its name and has its limits loaded.
    // The probe lives in a block of its own, so its connection is closed before the test starts to
    // count objects and calls.
    BusClient probe(address);
    EXPECT_TRUE(kerneltest::WaitFor([&] { return probe.Create().rfind("/objects/", 0) == 0; }, std::chrono::seconds(30)))
        << kerneltest::ReadAll(dir + "server.out");
  }
  // Removed after the probe has been answered, since the server must have read them by then. Left
  // in place they would also bind the servers of later tests, which expect the defaults.
  for (const auto& [name, value] : limits) hklm.DeleteValue(key, name);
  return server;
}

// Ends a server started by hand: at SIGTERM it ends normally, with no
// report of the sanitizers.
void EndServer(kerneltest::Server& server, const std::string& dir, int seconds = 60) {
  ::kill(server.child.Pid(), SIGTERM);
  // Exit code 0 stands for an ordinary end; 1 would mean a lost bus or a failure at the start. The
  // output file is printed with the failure because the server writes its messages there.
  EXPECT_EQ(server.Wait(seconds), 0) << kerneltest::ReadAll(dir + "server.out");
  const std::string printed = kerneltest::ReadAll(dir + "server.out");
  EXPECT_EQ(printed.find("Sanitizer"), std::string::npos) << printed;
}

TEST(BridgeBus, EachClientStaysWithinItsLimitsAndTheOthersAreServed) {
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "limits");
  auto bus = std::make_unique<tessatest::PrivateBus>(dir, dir);
  ASSERT_FALSE(bus->Address().empty());
  kerneltest::Server server = StartServerWithLimits(dir, bus->Address(),
                                                    {{"AutomationObjectsPerClient", 50},
                                                     {"AutomationCallsPerClient", 2},
                                                     {"AutomationWaitsPerClient", 2},
                                                     {"AutomationThreads", 3},
                                                     {"AutomationArgumentBytes", 65536}});
  const pid_t pid = server.child.Pid();
  // Three worker threads as set above and three fixed ones make six. Waiting calls must not add to
  // that, however many there are.
  const long threadsAllowed = 3 + 3;  // the pool, the main thread, the bus's and the waits' timer
  long mostThreads = 0;
  // Keeps the highest count seen. It is a sample, so the test calls it at each stage and again
  // inside the polling loop while the sleeps run.
  const auto lookAtThreads = [&] { mostThreads = std::max(mostThreads, ProcessStatus(pid, "Threads")); };

  // 3,000 object requests of one client: 50 are made, the rest refused.
  BusClient greedy(bus->Address());
  int made = 0, refused = 0;
  // With a limit of 50 objects, the requests 51 to 3000 are refused, 2950 in all. An answer that
  // is neither a path nor this error raises neither counter, so the two checks below would also
  // notice an unexpected error.
  for (int i = 0; i < 3000; ++i) {
    const std::string r = greedy.Create();
    if (r.rfind("/objects/", 0) == 0) ++made;
    else if (r == "Varnel.Tessaline.Error.ObjectsPerClient") ++refused;
  }
  EXPECT_EQ(made, 50);
  EXPECT_EQ(refused, 2950);
  lookAtThreads();

  // Ten long sleeps of that client at once: two are taken, the others
  // refused; five other clients' calls meanwhile share the three threads.
  std::atomic<int> done{0}, callsRefused{0}, failed{0};
  const auto sleepOn = [&](sdbus::IProxy& object) {
    object.callMethodAsync("doSleep").onInterface(bridge::kProgID).withArguments(int32_t(1500))
        .uponReplyInvoke([&](const sdbus::Error* e) {
          if (!e) ++done;
          else if (e->getName() == "Varnel.Tessaline.Error.WaitsPerClient") ++callsRefused;
          else ++failed;
        });
  };
  std::vector<std::unique_ptr<BusClient>> others;
  for (int i = 0; i < 5; ++i) {
    others.push_back(std::make_unique<BusClient>(bus->Address()));
    ASSERT_EQ(others.back()->Create().rfind("/objects/", 0), 0u);
  }
  greedy.conn->enterEventLoopAsync();
  for (auto& o : others) o->conn->enterEventLoopAsync();
  // Ten different objects, one sleep on each. Calls of one object run one after another, so sleeps
  // on a single object would queue behind each other; spread out like this, it is the limit of the
  // client that decides.
  for (int i = 0; i < 10; ++i) sleepOn(*greedy.objects[size_t(i)]);
  for (auto& o : others) sleepOn(*o->objects.front());
  EXPECT_TRUE(kerneltest::WaitFor([&] {
    lookAtThreads();
    // Ten calls of the greedy client and five of the others: the loop ends when all have been
    // answered in one way or another.
    return done + callsRefused + failed == 15;
  }, std::chrono::seconds(120)));
  // Two sleeps fit the greedy client's limit of 2 waiting calls and the five other clients have
  // one each: 2 + 5 = 7 done. The remaining 10 - 2 = 8 are refused at once and not queued.
  EXPECT_EQ(done, 7);
  EXPECT_EQ(callsRefused, 8);
  EXPECT_EQ(failed, 0);
  // The reply handlers write to counters that are locals of this test, so the loops end while
  // those still exist.
  greedy.conn->leaveEventLoop();
  for (auto& o : others) o->conn->leaveEventLoop();
  EXPECT_LE(mostThreads, threadsAllowed);

  // An argument of 100 MB and a property value of 1 MB: each call refused,
  // and the server holds neither.
  BusClient large(bus->Address());
  ASSERT_EQ(large.Create().rfind("/objects/", 0), 0u);
  sdbus::IProxy& object = *large.objects.front();
  // Taken once the client and its object exist, so the difference measured below covers nothing
  // but the two oversized calls.
  const long before = ProcessStatus(pid, "VmRSS");
  // 100u << 20 is 104,857,600 characters against a limit of 65,536 bytes for the arguments. The
  // message must name the setting, so that an administrator knows what to raise.
  EXPECT_EQ(large.CallWithText(object, "setParameter", std::string(100u << 20, 'x')),
            "Varnel.Tessaline.Error.ArgumentBytes");
  EXPECT_NE(large.lastMessage.find("AutomationArgumentBytes"), std::string::npos) << large.lastMessage;
  try {
    // A property set takes another way through the bus than a method call, so the same limit is
    // checked on it separately: 1,048,576 characters against 65,536.
    object.setProperty("debugToFile").onInterface(bridge::kProgID).toValue(std::string(1u << 20, '/'));
    ADD_FAILURE() << "a property of 1 MB was taken";
  } catch (const sdbus::Error& e) {
    EXPECT_EQ(e.getName(), "Varnel.Tessaline.Error.ArgumentBytes");
  }
  const long after = ProcessStatus(pid, "VmRSS");
  // 32 * 1024 kB are 32 MB, less than a third of the large argument. The bound leaves room for
  // ordinary growth but not for a kept copy of the 100 MB text.
  EXPECT_LT(after - before, 32 * 1024) << "kB resident before " << before << ", after " << after;
  // 60,000 characters and the name Title stay below 65,536. The empty return shows that the
  // refused calls before it have not used up anything of this client.
  EXPECT_EQ(large.CallWithText(object, "setParameter", std::string(60000, 'z')), "") << "within the limit";
  lookAtThreads();
  EXPECT_LE(mostThreads, threadsAllowed);

  // The client that met every limit and a new one are still served.
  std::string guid;
  greedy.objects.front()->callMethod("GUID").onInterface(bridge::kProgID).storeResultsTo(guid);
  EXPECT_EQ(guid.size(), 36u);
  BusClient late(bus->Address());
  EXPECT_EQ(late.Create().rfind("/objects/", 0), 0u);

  EndServer(server, dir);
}

// A call of one member in flight, answered into the fields.
struct PendingCall {
  // Set last by the reply handlers. A test that has seen it true may read error and result without
  // a lock, since the atomic store makes the earlier writes visible. The object must outlive the
  // call, because the handler keeps a reference to it.
  std::atomic<bool> answered{false};
  std::string error;   // the error's name, empty for none
  int32_t result = 0;  // of a member with an int result
};

// The arguments are taken by value and passed on with their exact types, which form the call's
// signature on the bus; hence the int32_t(...) and std::string(...) at the call sites. The handler
// takes the error and no value, so result stays 0 for calls made here.
void CallAsync(sdbus::IProxy& object, const std::string& member, PendingCall& pending, auto... arguments) {
  auto invoker = object.callMethodAsync(member).onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(15));
  if constexpr (sizeof...(arguments) > 0) invoker.withArguments(arguments...);
  invoker.uponReplyInvoke([&pending](const sdbus::Error* e) {
    if (e) pending.error = e->getName();
    pending.answered = true;
  });
}

void ConvertAsync(sdbus::IProxy& object, const std::string& file, const std::string& out, int32_t seconds,
                  PendingCall& pending) {
  // Unlike CallAsync, the handler also takes the int result of convertFile. The client's own time
  // limit is 15 minutes, longer than the 600 seconds the tests allow a conversion, so the client
  // does not give up before the server does.
  object.callMethodAsync("convertFile").onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(15))
      .withArguments(file, out, seconds).uponReplyInvoke([&pending](const sdbus::Error* e, int32_t r) {
        if (e) pending.error = e->getName();
        pending.result = r;
        pending.answered = true;
      });
}

// Plays the converter's part on the GUID folder: the document and its ticket
// leave the input folder, and an output or an error copy appears where the
// converter files them (the error copy below the GUID subfolder, as KEF asks).
class StandInConverter {
public:
  // What convertFile makes of each: Output gives 0, ErrorCopy gives 1 and Nothing gives 3, as
  // ReportsTheOutcomeFromWhatTheConverterLeft checks.
  enum class Outcome { Output, ErrorCopy, Nothing };
  StandInConverter(Outcome outcome, std::string errorFolder)
      : outcome_(outcome), errorFolder_(std::move(errorFolder)), thread_([this] { Run(); }) {}
  // The flag is looked at between passes, so a pass that has begun is finished first. After the
  // join nothing here touches the folders any more, and a test may check right after the block
  // that they are empty.
  ~StandInConverter() {
    stop_ = true;
    thread_.join();
  }

private:
  void Run() {
    while (!stop_) {
      for (const std::string& guid : tessatest::FolderEntries(gWorld->in)) {
        const std::string folder = gWorld->in + guid + "/";
        // The folder goes once its document has: a listing may miss it.
        for (const std::string& name : kerneltest::Names(folder)) {
          // Tickets are reached through their document: for "good.ps" the ticket is "good.ps.$$$".
          // Taking a ticket as a document of its own would file a result for it.
          if (name.ends_with(".$$$")) continue;
          const platform::ini::TIniFile ticket(folder + name + ".$$$");
          // The client's result folder travels in the ticket, so it is read before the ticket is
          // removed further down. The folder may not exist yet and is made here.
          const std::string out = ticket.ReadString("JO", "outputfolder", "");
          fs::ForceDirectories(out);
          // The result is written before the document is removed. The waiting conversion takes the
          // document's absence as the sign that the converter is done, and would report 3, gone
          // without a result, if the file came later. "good.ps" becomes "good.pdf".
          if (outcome_ == Outcome::Output) tessatest::WriteWholeFile(out + fs::ChangeFileExt(name, ".pdf"), "%PDF-1.4\n");
          if (outcome_ == Outcome::ErrorCopy) {
            fs::ForceDirectories(errorFolder_ + guid + "/");
            tessatest::WriteWholeFile(errorFolder_ + guid + "/" + name, "copy");
          }
          ::unlink((folder + name + ".$$$").c_str());
          ::unlink((folder + name).c_str());
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  Outcome outcome_;
  std::string errorFolder_;
  std::atomic<bool> stop_{false};
  // Declared last: members are built in the order of their declaration, so the outcome, the folder
  // and the stop flag are ready when the thread starts to read them.
  std::thread thread_;
};

// The documents waiting in the default input folder's subfolders, where
// convertFile puts them.
std::vector<std::string> DocumentsWaiting() {
  // Tickets are left out, so each conversion counts once. A document stays in this list until a
  // test removes it or StandInConverter takes it, which makes the size a measure of the
  // conversions that have reached their wait.
  std::vector<std::string> found;
  for (const std::string& sub : tessatest::FolderEntries(gWorld->in)) {
    const std::string folder = fs::IncludeTrailingSlash(gWorld->in + sub);
    for (const std::string& name : kerneltest::Names(folder))
      if (!platform::text::EndsText(".$$$", name)) found.push_back(folder + name);
  }
  return found;
}

// A client that starts a conversion of a new document (given ten minutes),
// waits until the document is in the input folder, and leaves.
void LeaveAConversion(const std::string& address, const std::string& doc, const std::string& outputFolder) {
  // A local, so leaving the function closes the connection while the conversion still has most of
  // its ten minutes to go. That is the departure the callers test.
  BusClient client(address);
  ASSERT_EQ(client.Create().rfind("/objects/", 0), 0u);
  tessatest::WriteWholeFile(doc, "%!PS\n");
  PendingCall convert;
  ConvertAsync(*client.objects.front(), doc, outputFolder, 600, convert);
  client.conn->enterEventLoopAsync();
  // Compared by file name alone: convertFile puts the document into a subfolder whose name the
  // test does not know. Leaving before the document is there would test a call that had not begun
  // to wait.
  ASSERT_TRUE(tessatest::WaitUntil([&] {
    for (const std::string& waiting : DocumentsWaiting())
      if (fs::ExtractFileName(waiting) == fs::ExtractFileName(doc)) return true;
    return false;
  }, std::chrono::seconds(30)));
  // The loop must end here: convert is declared after client and is destroyed before it, and a
  // reply handled in between would write to an object that no longer exists.
  client.conn->leaveEventLoop();
}

TEST(BridgeBus, CallsThatWaitHoldNoThreadAndANewClientIsAnsweredMeanwhile) {
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "waiting");
  auto bus = std::make_unique<tessatest::PrivateBus>(dir, dir);
  ASSERT_FALSE(bus->Address().empty());
  kerneltest::Server server =
      kerneltest::StartProgram({TESSA_BRIDGE_PROGRAM}, dir + "server.out", {"DBUS_SESSION_BUS_ADDRESS=" + bus->Address()});
  const pid_t pid = server.child.Pid();
  BusClient first(bus->Address());
  // There is no activation on this bus, so Create is tried until the server started by hand
  // answers. Attempts before that end with an error name and make no object.
  ASSERT_TRUE(kerneltest::WaitFor([&] { return first.Create().rfind("/objects/", 0) == 0; }, std::chrono::seconds(30)))
      << kerneltest::ReadAll(dir + "server.out");
  // The pool, the main thread, the bus's and the waits' timer.
  const long threadsAllowed = automation::ServerLimits().threads + 3;
  long mostThreads = 0;
  const auto lookAtThreads = [&] { mostThreads = std::max(mostThreads, ProcessStatus(pid, "Threads")); };

  // Fifty clients, each with one object and one call, well within its limits:
  // forty sleep, ten convert a document no converter takes.
  ASSERT_TRUE(fs::ForceDirectories(dir + "client/"));
  std::vector<std::unique_ptr<BusClient>> clients;
  std::vector<std::unique_ptr<PendingCall>> sleeps, converts;
  for (int i = 0; i < 50; ++i) {
    clients.push_back(std::make_unique<BusClient>(bus->Address()));
    BusClient& client = *clients.back();
    ASSERT_EQ(client.Create().rfind("/objects/", 0), 0u);
    sdbus::IProxy& object = *client.objects.front();
    if (i < 40) {
      sleeps.push_back(std::make_unique<PendingCall>());
      // 30 seconds, long enough to be still running when the new client asks. Were the calls to
      // hold threads, forty of them would have used up the pool by then.
      CallAsync(object, "doSleep", *sleeps.back(), int32_t(30000));
    } else {
      const std::string doc = dir + "slow" + std::to_string(i) + ".ps";
      tessatest::WriteWholeFile(doc, "%!PS\n");
      converts.push_back(std::make_unique<PendingCall>());
      ConvertAsync(object, doc, dir + "client", 600, *converts.back());
    }
    // A property is answered on the bus's thread after the server has taken
    // the call sent before it on this connection.
    EXPECT_EQ(object.getProperty("timeOut").onInterface(bridge::kProgID).get<int32_t>(), 360);
    client.conn->enterEventLoopAsync();
  }
  // Ten documents in the input folder mean that the ten conversions have handed theirs over and
  // reached their wait. Until then they may still be doing work that does need a thread.
  ASSERT_TRUE(tessatest::WaitUntil([] { return DocumentsWaiting().size() == 10; }, std::chrono::seconds(60)))
      << "the conversions are in their wait";
  lookAtThreads();

  // A new client is answered at once although every call of the others waits.
  BusClient late(bus->Address());
  ASSERT_EQ(late.Create().rfind("/objects/", 0), 0u);
  std::string guid;
  late.objects.front()->callMethod("GUID").onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(15))
      .storeResultsTo(guid);
  // Counted after the GUID has come back. Zero shows that the new client did not have to wait
  // until one of the fifty calls had ended and made room.
  int answered = 0;
  for (const auto& c : sleeps) answered += c->answered;
  for (const auto& c : converts) answered += c->answered;
  EXPECT_EQ(answered, 0) << "calls answered before the new client's";
  EXPECT_EQ(guid.size(), 36u);
  lookAtThreads();
  EXPECT_LE(mostThreads, threadsAllowed);

  // The converter takes the documents: each conversion answers, and the
  // sleeps answer at their end.
  for (const std::string& doc : DocumentsWaiting()) ASSERT_TRUE(fs::RemoveRegularFile(doc)) << doc;
  EXPECT_TRUE(tessatest::WaitUntil([&] {
    lookAtThreads();
    for (const auto& c : sleeps)
      if (!c->answered) return false;
    for (const auto& c : converts)
      if (!c->answered) return false;
    return true;
  }, std::chrono::seconds(120)));
  for (const auto& c : sleeps) EXPECT_EQ(c->error, "");
  for (const auto& c : converts) {
    EXPECT_EQ(c->error, "");
    EXPECT_EQ(c->result, 3) << "gone without an output or an error copy";
  }
  // The test removed just the documents. The tickets and the subfolders of the ten conversions
  // were left, so an empty input folder shows that the server clears them itself.
  EXPECT_TRUE(tessatest::FolderEntries(gWorld->in).empty());
  EXPECT_LE(mostThreads, threadsAllowed);
  for (auto& c : clients) c->conn->leaveEventLoop();

  EndServer(server, dir);
}

// Other connections park sleeps until every bound of waiting calls is
// full: each its own (a sleep and a call queued behind it on its object),
// and all of them together. A client that parks nothing is answered at
// once, each call within its own limits; a sleep of its is refused, as the
// parkers' further ones are; the ordinary calls of a parker's other object
// are answered too.
TEST(BridgeBus, ParkedSleepsTakeNoPlaceOfAnAnsweringCall) {
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "parked");
  auto bus = std::make_unique<tessatest::PrivateBus>(dir, dir);
  ASSERT_FALSE(bus->Address().empty());
  constexpr int kWaits = 6;
  // The bounds are chosen so that three parkers with 2 waiting calls each fill the 6 places of all
  // clients, and the fourth meets the common bound before its own.
  kerneltest::Server server = StartServerWithLimits(dir, bus->Address(),
                                                    {{"AutomationWaitsPerClient", 2},
                                                     {"AutomationWaits", kWaits},
                                                     {"AutomationCallsPerClient", 2},
                                                     {"AutomationCalls", 4},
                                                     {"AutomationThreads", 2}});
  const pid_t pid = server.child.Pid();
  std::vector<std::unique_ptr<BusClient>> parkers;
  // A deque, because the handlers hold references to the entries while more are added:
  // emplace_back at the end of a deque leaves existing elements where they are. A vector would
  // have to move them, which the atomic member does not allow either.
  std::deque<PendingCall> parked;
  std::map<std::string, int> refused;
  const auto waitFor = [](PendingCall& call) {
    return tessatest::WaitUntil([&] { return call.answered.load(); }, std::chrono::seconds(10));
  };
  // Four parkers: each a sleep and a call behind it on one object (its own
  // bound full, a second sleep refused), until the bound of all is full.
  for (int i = 0; i < 4; ++i) {
    parkers.push_back(std::make_unique<BusClient>(bus->Address()));
    BusClient& p = *parkers.back();
    ASSERT_EQ(p.Create().rfind("/objects/", 0), 0u);
    // A second object for each parker. It stays free of sleeps, so an ordinary call on it later
    // does not queue behind the parked ones.
    ASSERT_EQ(p.Create().rfind("/objects/", 0), 0u);
    p.conn->enterEventLoopAsync();
    sdbus::IProxy& object = *p.objects.front();
    // For parkers one to three the sleep is taken, GUID queues behind it on the same object, and
    // the second sleep is over the limit of 2. The fourth finds all 6 places taken: both its
    // sleeps are refused, and its GUID has nothing to wait for.
    for (const char* member : {"doSleep", "GUID", "doSleep"}) {
      parked.emplace_back();
      if (std::string(member) == "doSleep") CallAsync(object, member, parked.back(), int32_t(600000));
      else CallAsync(object, member, parked.back());
      // Answered once the server has taken the call sent before it.
      EXPECT_EQ(object.getProperty("timeOut").onInterface(bridge::kProgID).get<int32_t>(), 360);
    }
  }
  // Twelve calls were sent. Answered are one refused sleep of each of the first three parkers and
  // all three calls of the fourth, 3 + 3 = 6. The other six are the parked ones and keep their
  // places to the end of the test.
  ASSERT_TRUE(tessatest::WaitUntil([&] {
    return std::count_if(parked.begin(), parked.end(), [](const PendingCall& c) { return c.answered.load(); }) == 6;
  }, std::chrono::seconds(30)));
  for (const PendingCall& c : parked) {
    // The key is empty for the call that was answered normally, so that one is counted along with
    // the refusals.
    if (c.answered) ++refused[c.error];
  }
  // The fourth parker's sleeps find no place, so its call between them
  // waits behind nothing and is answered.
  EXPECT_EQ(refused, (std::map<std::string, int>{{"", 1},
                                                  {"Varnel.Tessaline.Error.WaitsPerClient", 3},
                                                  {"Varnel.Tessaline.Error.Waits", 2}}));

  // A client that parks nothing: its calls are answered at once, as many as
  // its own limit allows at a time; its sleep finds no place.
  BusClient fresh(bus->Address());
  ASSERT_EQ(fresh.Create().rfind("/objects/", 0), 0u);
  ASSERT_EQ(fresh.Create().rfind("/objects/", 0), 0u);
  fresh.conn->enterEventLoopAsync();
  // All three are sent without waiting in between. The two ordinary calls go to different objects,
  // so they are in progress side by side, as many as AutomationCallsPerClient allows.
  PendingCall first, second, sleep;
  CallAsync(*fresh.objects[0], "GUID", first);
  CallAsync(*fresh.objects[1], "setParameter", second, std::string("Title"), std::string("Answered"));
  // Ten milliseconds only, and refused all the same: what counts is that the call is of the
  // waiting kind, not how long it would take. The places of that kind are all held by the parkers.
  CallAsync(*fresh.objects[0], "doSleep", sleep, int32_t(10));
  for (PendingCall* call : {&first, &second, &sleep}) EXPECT_TRUE(waitFor(*call));
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(sleep.error, "Varnel.Tessaline.Error.Waits");
  // A parker's ordinary call on its other object is answered too.
  PendingCall other;
  CallAsync(*parkers.front()->objects[1], "errorCodeToString", other, int32_t(259));
  EXPECT_TRUE(waitFor(other));
  EXPECT_EQ(other.error, "");
  EXPECT_EQ(std::count_if(parked.begin(), parked.end(), [](const PendingCall& c) { return c.answered.load(); }), 6)
      << "the parked ones still wait";

  ::kill(pid, SIGTERM);
  // The parked sleeps have almost ten minutes left. Ending within 10 seconds shows that SIGTERM
  // does not wait for them.
  EXPECT_EQ(server.Wait(10), 0) << kerneltest::ReadAll(dir + "server.out");
  EXPECT_TRUE(tessatest::WaitUntil([&] {
    return std::all_of(parked.begin(), parked.end(), [](const PendingCall& c) { return c.answered.load(); });
  }, std::chrono::seconds(30)));
  fresh.conn->leaveEventLoop();
  // The loops end while parked still exists. It is declared after parkers and destroyed before
  // them, and the handlers write into its entries.
  for (auto& p : parkers) p->conn->leaveEventLoop();
  const std::string printed = kerneltest::ReadAll(dir + "server.out");
  EXPECT_EQ(printed.find("Sanitizer"), std::string::npos) << printed;
}

// The error's name of a call, empty when it is answered.
template <class F>
std::string ErrorOf(F call) {
  // Catches errors of the bus and nothing else. A different exception passes through to googletest
  // and fails the test, instead of being taken for a refusal.
  try {
    call();
    return {};
  } catch (const sdbus::Error& e) {
    return e.getName();
  }
}

// Another program opens 64 connections and parks four sleeps of ten minutes
// on each. A client that parks nothing still hands a document over and
// converts one: by default that program holds only its own share of the
// waiting calls; where the administrator lets one process take every place
// of the sleeps, a conversion's wait still finds its own.
TEST(BridgeBus, AProgramParkingSleepsOnManyConnectionsKeepsNoOtherClientFromConverting) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int>> limits;
    int parked;
    std::map<std::string, int> refused;
    std::string refusal;    // the message of such a refusal
    std::string lateSleep;  // the error of the other client's sleep
  };
  // The other program asks for 64 x 4 = 256 sleeps. With the defaults one process gets 64 places,
  // so 192 are refused and the late client's sleep still finds room. In the second case all 256
  // are taken, and the late sleep is the one refused.
  const Case cases[] = {
      {"the settings' defaults", {}, 64, {{"Varnel.Tessaline.Error.WaitsPerProcess", 192}},
       "Limit reached: AutomationWaitsPerProcess allows 64 waiting calls of one process at once", ""},
      {"one process may take every sleep", {{"AutomationWaitsPerProcess", 256}}, 256, {}, "",
       "Varnel.Tessaline.Error.Waits"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = platform::ids::MakeTempDir(gWorld->base, "parker");
    auto bus = std::make_unique<tessatest::PrivateBus>(dir, dir);
    ASSERT_FALSE(bus->Address().empty());
    kerneltest::Server server = StartServerWithLimits(dir, bus->Address(), c.limits);
    // A separate process, since the limit under test counts per process: sleeps parked from this
    // program would use up the share of the client made below.
    bridgetest::Parker parker = bridgetest::ParkSleeps(dir, bus->Address(), 64, 4);
    ASSERT_TRUE(parker.ready) << parker.output;
    EXPECT_EQ(parker.parked, c.parked) << parker.output << kerneltest::ReadAll(dir + "server.out");
    EXPECT_EQ(parker.refused, c.refused) << parker.output;
    for (const auto& [name, message] : parker.said) EXPECT_EQ(message, c.refusal);

    // The client that parks nothing: a submission, a conversion that waits
    // for the converter's outcome, and a sleep of its own.
    BusClient client(bus->Address());
    ASSERT_EQ(client.Create().rfind("/objects/", 0), 0u);
    sdbus::IProxy& object = *client.objects.front();
    const std::string handed = dir + "handed" + std::to_string(round) + ".ps";
    tessatest::WriteWholeFile(handed, "%!PS\n");
    // Starts at a value that is not expected as a result, so a call that failed before storing one
    // cannot pass for success, which is 0.
    int32_t submitted = -100;
    EXPECT_EQ(ErrorOf([&] {
      object.callMethod("submitFile").onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(5))
          .withArguments(handed, std::string()).storeResultsTo(submitted);
    }), "");
    EXPECT_EQ(submitted, 0);
    // An empty folder argument means the default input folder. submitFile puts the document
    // directly into it under its own name, not into a subfolder as convertFile does, so the test
    // removes it by hand.
    const std::string inFolder = gWorld->in + fs::ExtractFileName(handed);
    EXPECT_TRUE(fs::FileExists(inFolder));
    EXPECT_TRUE(fs::RemoveRegularFile(inFolder));
    EXPECT_TRUE(fs::RemoveRegularFile(inFolder + ".$$$"));

    const std::string doc = dir + "converted" + std::to_string(round) + ".ps";
    tessatest::WriteWholeFile(doc, "%!PS\n");
    ASSERT_TRUE(fs::ForceDirectories(dir + "client/"));
    int32_t converted = -100;
    {
      // Runs for the length of the conversion and no longer. Its destructor joins the thread
      // before the result is checked.
      StandInConverter converter(StandInConverter::Outcome::Output, gWorld->err);
      EXPECT_EQ(ErrorOf([&] {
        object.callMethod("convertFile").onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(5))
            .withArguments(doc, dir + "client", int32_t(120)).storeResultsTo(converted);
      }), "");
    }
    EXPECT_EQ(converted, 0);
    EXPECT_TRUE(fs::FileExists(dir + "client/converted" + std::to_string(round) + ".pdf"));
    // No result is stored, so the call is sent when the temporary invoker is destroyed at the end
    // of the statement, still inside the try of ErrorOf. In the second case this sleep is refused
    // although the conversion just before it went through: the two kinds have places of their own.
    EXPECT_EQ(ErrorOf([&] {
      object.callMethod("doSleep").onInterface(bridge::kProgID).withArguments(int32_t(10));
    }), c.lateSleep);
    // Had the other program ended early, its places would have been free again and the checks
    // above would have proved nothing.
    EXPECT_TRUE(kerneltest::IsLiveProcess(parker.process.child.Pid())) << "its sleeps still wait";

    EndServer(server, dir, 30);
    ++round;
  }
  EXPECT_TRUE(tessatest::FolderEntries(gWorld->in).empty());
}

// The calls of all clients that sleep and those that wait for a
// conversion's outcome have their places apart, each kind as many as
// AutomationWaits allows: sleeps, however many, leave a conversion its
// place, and conversions a sleep its place.
TEST(BridgeBus, SleepsAndConversionsWaitingTakeNoPlaceOfEachOther) {
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "kinds");
  auto bus = std::make_unique<tessatest::PrivateBus>(dir, dir);
  ASSERT_FALSE(bus->Address().empty());
  // Two places for sleeps and two for conversions. The limits per client and per process keep
  // their defaults, and with one call to a client they do not come into play.
  kerneltest::Server server = StartServerWithLimits(dir, bus->Address(), {{"AutomationWaits", 2}});
  ASSERT_TRUE(fs::ForceDirectories(dir + "client/"));
  std::vector<std::unique_ptr<BusClient>> clients;
  std::deque<PendingCall> calls;
  // Each call on a client of its own: within its own bounds and its process's.
  const auto call = [&](const char* member) -> PendingCall& {
    // Returns a reference into the deque, which stays valid while later calls are added. The
    // clients are kept in the vector, since a connection that closed would end its waiting call
    // and free the place.
    clients.push_back(std::make_unique<BusClient>(bus->Address()));
    BusClient& client = *clients.back();
    EXPECT_EQ(client.Create().rfind("/objects/", 0), 0u);
    sdbus::IProxy& object = *client.objects.front();
    calls.emplace_back();
    if (std::string(member) == "doSleep") {
      CallAsync(object, member, calls.back(), int32_t(600000));
    } else {
      const std::string doc = dir + "waiting" + std::to_string(calls.size()) + ".ps";
      tessatest::WriteWholeFile(doc, "%!PS\n");
      ConvertAsync(object, doc, dir + "client", 600, calls.back());
    }
    client.conn->enterEventLoopAsync();
    // Answered once the server has taken the call sent before it.
    EXPECT_EQ(object.getProperty("timeOut").onInterface(bridge::kProgID).get<int32_t>(), 360);
    return calls.back();
  };
  // Waits for the answer first: error is filled in by the handler, and an empty text read too
  // early would look like a call that succeeded. Use it just for calls expected to be answered
  // soon.
  const auto refusedAs = [](PendingCall& pending) {
    EXPECT_TRUE(tessatest::WaitUntil([&] { return pending.answered.load(); }, std::chrono::seconds(30)));
    return pending.error;
  };
  // Two sleeps fill the sleeps' places: a third is refused, and a
  // conversion is not; then the conversions' places are full.
  call("doSleep");
  call("doSleep");
  EXPECT_EQ(refusedAs(call("doSleep")), "Varnel.Tessaline.Error.Waits");
  PendingCall& first = call("convertFile");
  PendingCall& second = call("convertFile");
  EXPECT_EQ(refusedAs(call("convertFile")), "Varnel.Tessaline.Error.Waits");
  // Exactly two: the refused third conversion must not have handed its document over, or the
  // converter would work on something its client was told had been refused.
  ASSERT_TRUE(tessatest::WaitUntil([] { return DocumentsWaiting().size() == 2; }, std::chrono::seconds(30)));
  EXPECT_FALSE(first.answered);
  EXPECT_FALSE(second.answered);
  // The converter takes the two: their places are free for the next.
  for (const std::string& doc : DocumentsWaiting()) ASSERT_TRUE(fs::RemoveRegularFile(doc)) << doc;
  EXPECT_TRUE(tessatest::WaitUntil([&] { return first.answered && second.answered; }, std::chrono::seconds(60)));
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.result, 3) << "gone without an output or an error copy";
  // Takes one of the two places just freed. The sleeps still hold theirs, so a place counted for
  // the wrong kind would have this call refused.
  PendingCall& next = call("convertFile");
  ASSERT_TRUE(tessatest::WaitUntil([] { return DocumentsWaiting().size() == 1; }, std::chrono::seconds(30)));
  EXPECT_FALSE(next.answered);
  for (const std::string& doc : DocumentsWaiting()) ASSERT_TRUE(fs::RemoveRegularFile(doc)) << doc;
  EXPECT_TRUE(tessatest::WaitUntil([&] { return next.answered.load(); }, std::chrono::seconds(60)));
  EXPECT_EQ(next.error, "");

  // Two sleeps of ten minutes are still waiting here, and the server must end within 30 seconds
  // all the same.
  EndServer(server, dir, 30);
  for (auto& c : clients) c->conn->leaveEventLoop();
  EXPECT_TRUE(tessatest::WaitUntil([] { return tessatest::FolderEntries(gWorld->in).empty(); }, std::chrono::seconds(30)));
}

// One process's waiting calls hold at most its share of the bytes that
// all waiting calls may hold (the share its places are of all): here 2,000
// of 4,000 bytes. Calls queued behind a sleep of their object wait, with
// their text, as long as the sleep.
TEST(BridgeBus, TheWaitingCallsOfOneProcessHoldOnlyItsShareOfTheirBytes) {
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "share");
  auto bus = std::make_unique<tessatest::PrivateBus>(dir, dir);
  ASSERT_FALSE(bus->Address().empty());
  // Three of the six places belong to one process, so it gets 3/6 of the 4000 bytes, which is
  // 2000. The first text of 1500 characters fits; a second of the same length would bring the sum
  // to more than 3000 and is refused.
  kerneltest::Server server = StartServerWithLimits(
      dir, bus->Address(), {{"AutomationWaits", 6}, {"AutomationWaitsPerProcess", 3}, {"AutomationCallBytes", 4000}});
  BusClient client(bus->Address());
  ASSERT_EQ(client.Create().rfind("/objects/", 0), 0u);
  sdbus::IProxy& object = *client.objects.front();
  client.conn->enterEventLoopAsync();
  std::deque<PendingCall> calls;
  const auto queue = [&](auto... arguments) -> PendingCall& {
    calls.emplace_back();
    // Chooses the member by the number of arguments: a single number is a sleep, a name and a text
    // are a setParameter. Both go to the same object, so the texts queue behind the sleep.
    if constexpr (sizeof...(arguments) == 1) CallAsync(object, "doSleep", calls.back(), arguments...);
    else CallAsync(object, "setParameter", calls.back(), arguments...);
    EXPECT_EQ(object.getProperty("timeOut").onInterface(bridge::kProgID).get<int32_t>(), 360);
    return calls.back();
  };
  queue(int32_t(600000));
  PendingCall& within = queue(std::string("Title"), std::string(1500, 'a'));
  PendingCall& past = queue(std::string("Title"), std::string(1500, 'b'));
  ASSERT_TRUE(tessatest::WaitUntil([&] { return past.answered.load(); }, std::chrono::seconds(30)));
  EXPECT_EQ(past.error, "Varnel.Tessaline.Error.CallBytes");
  EXPECT_FALSE(within.answered) << "waits behind the sleep";
  // A short text still finds room in the share and a place of the process.
  PendingCall& small = queue(std::string("Title"), std::string(100, 'c'));
  PendingCall& fourth = queue(std::string("Title"), std::string("d"));
  ASSERT_TRUE(tessatest::WaitUntil([&] { return fourth.answered.load(); }, std::chrono::seconds(30)));
  // The places are taken by the sleep, the first text and the short one, three in all. The call
  // refused for its bytes took none. The fourth has a text of one character and is refused for its
  // place, with the other error name.
  EXPECT_EQ(fourth.error, "Varnel.Tessaline.Error.WaitsPerProcess");
  EXPECT_FALSE(small.answered);

  EndServer(server, dir, 30);
  client.conn->leaveEventLoop();
}

// Clients that leave with a call waiting (a doSleep of ten minutes each)
// leave nothing behind: 2,000 of them, one after another, keep the server's
// resident memory within a fixed bound, and every place in the server they
// held is free again. Calls that wait keep neither SIGTERM nor the end of
// the bus from ending the server.
TEST(BridgeBus, CallsLeftByDepartedClientsEndWithTheirConnection) {
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "departed");
  auto bus = std::make_unique<tessatest::PrivateBus>(dir, dir);
  ASSERT_FALSE(bus->Address().empty());
  // Used for both limits, so the same number bounds the ordinary calls, the waiting calls and,
  // further down, the clean-ups left by departed clients.
  constexpr int kPlaces = 16;
  kerneltest::Server server =
      StartServerWithLimits(dir, bus->Address(), {{"AutomationCalls", kPlaces}, {"AutomationWaits", kPlaces}});
  const pid_t pid = server.child.Pid();

  // A client that makes an object, leaves a call waiting and closes its
  // connection (which sends the call first).
  const auto leaveASleep = [&] {
    BusClient client(bus->Address());
    const std::string made = client.Create();
    // A lambda that returns a bool cannot use the ASSERT macros, which return nothing. The failure
    // is recorded here, and the ASSERT_TRUE around the call stops the test.
    if (made.rfind("/objects/", 0) != 0) {
      ADD_FAILURE() << made << "\n" << kerneltest::ReadAll(dir + "server.out");
      return false;
    }
    // The handler captures nothing, since the client is gone as soon as the lambda returns and
    // nobody looks at the answer.
    client.objects.front()->callMethodAsync("doSleep").onInterface(bridge::kProgID).withArguments(int32_t(600000))
        .uponReplyInvoke([](const sdbus::Error*) {});
    return true;
  };
  // The server lists its objects on the bus below /objects/, so an empty list shows that the
  // objects of the closed connections are gone.
  const auto objectsHeld = [&] {
    return tessatest::Run({"/usr/bin/busctl", "--address=" + bus->Address(), "tree", "--list", bridge::kProgID})
               .output.find("/objects/") != std::string::npos;
  };
  // A first round so that what the server allocates once, such as its pools and tables, is already
  // part of the size taken as the starting point. Otherwise it would count as growth.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(leaveASleep()) << i;
  ASSERT_TRUE(kerneltest::WaitFor([&] { return !objectsHeld(); }, std::chrono::seconds(60)));
  const long before = ProcessStatus(pid, "VmRSS");
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(leaveASleep()) << i;
  EXPECT_TRUE(kerneltest::WaitFor([&] { return !objectsHeld(); }, std::chrono::seconds(60)));
  const long after = ProcessStatus(pid, "VmRSS");
  // 16 MB over 2,000 clients allow about 8 kB for each. If an object or a parked call were kept
  // for each departed client, the sum would be expected to show it.
  EXPECT_LT(after - before, 16 * 1024) << "kB resident before " << before << ", after " << after;

  // A conversion whose client leaves hands its document to the converter
  // all the same: it stays in the input folder, and its folder goes once the
  // converter has taken the document. Those whose document nobody takes go
  // on without a place of the clients' (every place is free below), as many
  // as the server takes calls; the clean-up of one more is dropped.
  LeaveAConversion(bus->Address(), dir + "left.ps", dir);
  // The client's object goes with its connection, while the document it handed over stays. The two
  // are checked apart, as the clean-up is no longer tied to an object.
  EXPECT_TRUE(kerneltest::WaitFor([&] { return !objectsHeld(); }, std::chrono::seconds(60)));
  const std::vector<std::string> left = DocumentsWaiting();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(fs::ExtractFileName(left.front()), "left.ps");
  ASSERT_TRUE(fs::RemoveRegularFile(left.front()));
  ASSERT_TRUE(fs::RemoveRegularFile(left.front() + ".$$$"));
  // The test took the document and its ticket, as the converter would. The now empty subfolder is
  // removed by the server, although nobody waits for that conversion any longer.
  EXPECT_TRUE(tessatest::WaitUntil([] { return tessatest::FolderEntries(gWorld->in).empty(); },
                                   std::chrono::seconds(30)))
      << "the conversion's folder goes";
  // Runs from 0 to kPlaces inclusive, so 17 conversions are left behind. Sixteen clean-ups are
  // kept and the seventeenth is dropped, which the log line looked for below must report exactly
  // once.
  for (int i = 0; i <= kPlaces; ++i) LeaveAConversion(bus->Address(), dir + "pending" + std::to_string(i) + ".ps", dir);
  EXPECT_TRUE(kerneltest::WaitFor([&] { return !objectsHeld(); }, std::chrono::seconds(60)));
  const std::string dropped = "the clean-up of a call whose client left is dropped";
  EXPECT_TRUE(kerneltest::WaitFor([&] {
    return tessatest::Occurrences(kerneltest::ReadAll(dir + "server.out"), dropped) == 1;
  }, std::chrono::seconds(30))) << kerneltest::ReadAll(dir + "server.out");
  const std::vector<std::string> pending = DocumentsWaiting();
  // All 17 documents are still there, also the one whose clean-up was dropped: dropping it gives
  // up the tidying and not the conversion.
  ASSERT_EQ(pending.size(), size_t(kPlaces + 1));

  // Every place is free: as many clients as the server takes waiting calls
  // leave one waiting, and one more is refused.
  std::vector<std::unique_ptr<BusClient>> clients;
  std::vector<std::unique_ptr<PendingCall>> sleeps;
  // Again 17 rounds: sixteen sleeps fill the places and the last is refused. A place still held by
  // one of the departed clients or by a pending clean-up would have an earlier sleep refused,
  // which the loop below would find answered.
  for (int i = 0; i <= kPlaces; ++i) {
    clients.push_back(std::make_unique<BusClient>(bus->Address()));
    BusClient& client = *clients.back();
    ASSERT_EQ(client.Create().rfind("/objects/", 0), 0u);
    sdbus::IProxy& object = *client.objects.front();
    sleeps.push_back(std::make_unique<PendingCall>());
    CallAsync(object, "doSleep", *sleeps.back(), int32_t(600000));
    // Answered once the server has taken the call sent before it.
    EXPECT_EQ(object.getProperty("timeOut").onInterface(bridge::kProgID).get<int32_t>(), 360);
    client.conn->enterEventLoopAsync();
  }
  ASSERT_TRUE(tessatest::WaitUntil([&] { return sleeps.back()->answered.load(); }, std::chrono::seconds(30)));
  EXPECT_EQ(sleeps.back()->error, "Varnel.Tessaline.Error.Waits");
  for (int i = 0; i < kPlaces; ++i) EXPECT_FALSE(sleeps[size_t(i)]->answered) << i;

  // SIGTERM ends the server although those calls wait; each is answered.
  ::kill(pid, SIGTERM);
  // Five seconds against sleeps of ten minutes and sixteen pending clean-ups: the server gives
  // both up at SIGTERM.
  EXPECT_EQ(server.Wait(5), 0) << kerneltest::ReadAll(dir + "server.out");
  EXPECT_TRUE(tessatest::WaitUntil([&] {
    for (const auto& c : sleeps)
      if (!c->answered) return false;
    return true;
  }, std::chrono::seconds(30)));
  // A sleep cut short must come back as an error. An empty name would tell the client that it had
  // slept its full time.
  for (int i = 0; i < kPlaces; ++i) EXPECT_NE(sleeps[size_t(i)]->error, "") << i;
  for (auto& c : clients) c->conn->leaveEventLoop();
  const std::string printed = kerneltest::ReadAll(dir + "server.out");
  EXPECT_EQ(printed.find("Sanitizer"), std::string::npos) << printed;
  EXPECT_EQ(tessatest::Occurrences(printed, dropped), 1u) << printed;
  // Ending the server takes no document back: the list is the same as before SIGTERM.
  EXPECT_EQ(DocumentsWaiting(), pending) << "left to the converter";
  // The sixteen clean-ups ended with the server, so the test removes the subfolders itself. The
  // path of a document without its file name is the subfolder convertFile made.
  for (const std::string& doc : pending) fs::DeleteTree(fs::ExtractFilePath(doc));

  // A server whose client waits in a call ends with its bus.
  kerneltest::Server second = kerneltest::StartProgram({TESSA_BRIDGE_PROGRAM}, dir + "second.out",
                                                       {"DBUS_SESSION_BUS_ADDRESS=" + bus->Address()});
  // The first server has ended, so its name is free on this bus and the second can take it. It
  // runs with the defaults, as the limits were removed from the hive.
  BusClient waiting(bus->Address());
  ASSERT_TRUE(kerneltest::WaitFor([&] { return waiting.Create().rfind("/objects/", 0) == 0; },
                                  std::chrono::seconds(30)))
      << kerneltest::ReadAll(dir + "second.out");
  PendingCall sleep;
  CallAsync(*waiting.objects.front(), "doSleep", sleep, int32_t(600000));
  EXPECT_EQ(waiting.objects.front()->getProperty("timeOut").onInterface(bridge::kProgID).get<int32_t>(), 360);
  bus.reset();
  // Exit code 1 for a lost bus, as in the test with the client started by hand, but with a
  // ten-minute sleep pending. The wait of 10 seconds shows that the sleep does not hold the
  // server.
  EXPECT_EQ(second.Wait(10), 1) << kerneltest::ReadAll(dir + "second.out");
}

// A conversion whose client leaves while it waits still clears what it put
// in the shared folders once the converter has taken its document: its
// folder in the input folder and, for a failed document, the error copy's
// below the error folder. The server the bus started stays for that past
// the idle time after its last object, and ends after it.
TEST(BridgeBus, AConversionLeftByItsClientClearsItsFoldersOnceTheConverterHasTheDocument) {
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "sweep");
  // Uses the shared bus, where the server is started by activation. That matters here: a server
  // the bus started ends by itself after its last object, while one started by hand serves until
  // SIGTERM.
  LeaveAConversion(gWorld->busAddress, dir + "failing.ps", dir + "client");
  // The server's idle time (3 s) and one more.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // More than the idle time has passed since the object went, so a server that counted objects
  // alone would have ended by now and left the folders behind.
  EXPECT_TRUE(ServerRunning());
  EXPECT_EQ(DocumentsWaiting().size(), 1u) << "the document stays the converter's";
  {
    StandInConverter converter(StandInConverter::Outcome::ErrorCopy, gWorld->err);
    EXPECT_TRUE(tessatest::WaitUntil([] {
      return tessatest::FolderEntries(gWorld->in).empty() && tessatest::FolderEntries(gWorld->err).empty();
    }, std::chrono::seconds(30)));
  }
  EXPECT_TRUE(tessatest::WaitUntil([] { return !ServerRunning(); }, std::chrono::seconds(30),
                                   std::chrono::milliseconds(100)));
  fs::DeleteTree(dir);
}

TEST(BridgeBus, AnObjectsCallsAnswerInTheirOrderAlsoWhenOneWaits) {
  const std::string dir = platform::ids::MakeTempDir(gWorld->base, "order");
  const std::string doc = dir + "late.ps";
  tessatest::WriteWholeFile(doc, "%!PS\n");
  BusClient client(gWorld->busAddress);
  ASSERT_EQ(client.Create().rfind("/objects/", 0), 0u);
  sdbus::IProxy& object = *client.objects.front();
  std::mutex mu;
  std::vector<std::string> order;
  int32_t converted = 0;
  std::string kdf;
  // Records the member on success and the error's name on failure, so the comparison of the order
  // below also fails when one of the calls does. It runs on the event loop thread, hence the
  // mutex.
  const auto answered = [&](const char* member, const sdbus::Error* e) {
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(e ? e->getName() : member);
  };
  // No converter runs: the conversion waits its second out.
  object.callMethodAsync("convertFile").onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(15))
      .withArguments(doc, dir + "out", int32_t(1)).uponReplyInvoke([&](const sdbus::Error* e, int32_t r) {
        converted = r;
        answered("convertFile", e);
      });
  object.callMethodAsync("doSleep").onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(15))
      .withArguments(int32_t(300)).uponReplyInvoke([&](const sdbus::Error* e) { answered("doSleep", e); });
  object.callMethodAsync("getParameter").onInterface(bridge::kProgID).withTimeout(std::chrono::minutes(15))
      .withArguments(std::string("KDF")).uponReplyInvoke([&](const sdbus::Error* e, std::string value) {
        kdf = value;
        answered("getParameter", e);
      });
  // The three calls were sent without a loop running, so no reply could be handled before all of
  // them were under way. The order recorded is therefore that of the server's answers.
  client.conn->enterEventLoopAsync();
  EXPECT_TRUE(tessatest::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mu);
    return order.size() == 3;
  }, std::chrono::seconds(60)));
  client.conn->leaveEventLoop();
  EXPECT_EQ(order, (std::vector<std::string>{"convertFile", "doSleep", "getParameter"}));
  // 259 is the code errorCodeToString calls timeout. The conversion used up its one second, and
  // the two quick calls behind it on the same object waited for that.
  EXPECT_EQ(converted, 259);
  // A parameter never set reads not_found. The text false was stored by convertFile, so it shows
  // that getParameter ran after the conversion and not beside it.
  EXPECT_EQ(kdf, "false");
  EXPECT_TRUE(tessatest::FolderEntries(gWorld->in).empty());
}

// ---- the toolkit verbs through the bus -------------------------------------------------------------------

class BridgeToolkit : public ::testing::Test {
protected:
  // The verbs run in the server process, so the test checks the whole way over the bus to the real
  // toolkit. Each test has an object and a folder of its own, and parameters do not carry over.
  void SetUp() override {
    object_ = automation::CreateOleObject("Varnel.Tessaline");
    dir_ = platform::ids::MakeTempDir(gWorld->base, "tk");
  }
  void TearDown() override { fs::DeleteTree(dir_); }
  Variant Call(const std::string& name, std::vector<Variant> args = {}) { return object_->Call(name, args); }
  // Writes a document of the wanted number of pages into the test's folder and returns its full
  // path, ready to be passed as an argument.
  std::string Pdf(const std::string& name, int pages, const std::string& title = "T") {
    tessatest::WriteWholeFile(dir_ + name, tessatest::MakeClassicPdf(pages, title, "A"));
    return dir_ + name;
  }
  std::shared_ptr<automation::Dispatch> object_;
  std::string dir_;
};

std::string QpdfEncryption(const std::string& file, const std::string& password) {
  // qpdf prints what the given password opens; the tests search that text. Passing the owner
  // password shows that it was set as well.
  const auto r = tessatest::Run({"/usr/bin/qpdf", "--show-encryption", "--password=" + password, file});
  return r.output;
}

TEST_F(BridgeToolkit, EncryptsWithTheKeyAndPermissionsOfItsParameters) {
  const std::string in = Pdf("in.pdf", 2);
  // Asks for the 40-bit key, which qpdf reports as revision 2 of the standard security handler.
  // NotPrint has to appear there as printing not allowed.
  Call("setParameter", {"EncryptMethod", "40"});
  Call("setParameter", {"NotPrint", "true"});
  EXPECT_EQ(Call("encryptPDF", {in, dir_ + "rc4.pdf"}).AsInt(), 0);
  // No owner password was set, so the default one applies, the same that BridgeLines sees handed
  // to the toolkit.
  const std::string rc4 = QpdfEncryption(dir_ + "rc4.pdf", "tulvik");
  EXPECT_NE(rc4.find("R = 2"), std::string::npos) << rc4;
  EXPECT_NE(rc4.find("print low resolution: not allowed"), std::string::npos) << rc4;

  // Another name for the method set above, so its value replaces the 40: qpdf now reports R = 6
  // with AESv3, the 256-bit form. The other parameters of the object stay as they were.
  Call("setParameter", {"pdfencryptiontype", "AES256"});
  Call("setParameter", {"UserPwd", "u"});
  EXPECT_EQ(Call("encryptPDF", {in, dir_ + "aes.pdf"}).AsInt(), 0);
  const std::string aes = QpdfEncryption(dir_ + "aes.pdf", "tulvik");
  EXPECT_NE(aes.find("R = 6"), std::string::npos) << aes;
  EXPECT_NE(aes.find("AESv3"), std::string::npos) << aes;
  EXPECT_EQ(tessatest::QpdfPageCount(dir_ + "aes.pdf", "u"), 2);
}

TEST_F(BridgeToolkit, CountsMergesExtractsDeletesAndRotatesPages) {
  const std::string big = Pdf("big.pdf", 300);
  const std::string two = Pdf("two.pdf", 2);
  EXPECT_EQ(Call("getNumPages", {big}).AsInt(), 300);
  // -2 stands for a missing input file, here as in submitFile and the TIFF verbs further down. For
  // a verb that returns a count, a negative number is therefore an error and not a size.
  EXPECT_EQ(Call("getNumPages", {dir_ + "missing.pdf"}).AsInt(), -2);
  EXPECT_FALSE(Call("isPDFencrypted", {two}).AsBool());

  EXPECT_EQ(Call("mergePDF", {two, big, dir_ + "merged.pdf"}).AsInt(), 0);
  EXPECT_EQ(tessatest::PdfInfo(dir_ + "merged.pdf")["Pages"], "302");
  std::string ps = "%!PS\n";
  for (int page = 1; page <= 6; ++page)
    ps += "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Page " + std::to_string(page) + ") show showpage\n";
  ASSERT_TRUE(tessatest::MakeGhostscriptPdf(ps, dir_ + "words.pdf"));
  // The first and last page are both included: pages 3 to 5 make three pages. The text check below
  // then shows that they are the right ones, which the count alone would not.
  EXPECT_EQ(Call("extractPDFpages", {dir_ + "words.pdf", dir_ + "part.pdf", 3, 5}).AsInt(), 0);
  EXPECT_EQ(tessatest::QpdfPageCount(dir_ + "part.pdf"), 3);
  const auto text = tessatest::Run({"/usr/bin/pdftotext", dir_ + "part.pdf", "-"});
  EXPECT_EQ(text.output.find("Page 2"), std::string::npos) << text.output;
  ASSERT_NE(text.output.find("Page 5"), std::string::npos) << text.output;
  EXPECT_LT(text.output.find("Page 3"), text.output.find("Page 5")) << text.output;
  // Both ends count here too: pages 1 to 10 are ten pages, and 300 - 10 leaves 290.
  EXPECT_EQ(Call("deletePDFpages", {big, dir_ + "less.pdf", 1, 10}).AsInt(), 0);
  EXPECT_EQ(tessatest::QpdfPageCount(dir_ + "less.pdf"), 290);
  // Turns page 2 alone. pdfinfo is asked for the rotation of each page, since the page count is
  // the same before and after.
  EXPECT_EQ(Call("rotatePDFpages", {two, dir_ + "turned.pdf", 2, 2, 90}).AsInt(), 0);
  const auto info = tessatest::Run({"/usr/bin/pdfinfo", "-f", "1", "-l", "2", dir_ + "turned.pdf"});
  EXPECT_NE(info.output.find("Page    2 rot:   90"), std::string::npos) << info.output;
  EXPECT_EQ(Call("linearizePDF", {two, dir_ + "lin.pdf"}).AsInt(), 0);
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check-linearization", dir_ + "lin.pdf"}).code, 0);
  EXPECT_EQ(Call("rotatePDFpages", {dir_ + "missing.pdf", dir_ + "x.pdf", 1, 1, 90}).AsInt(), -2);
}

TEST_F(BridgeToolkit, MergedAndSplitPagesFollowTheAskedOrder) {
  ASSERT_TRUE(tessatest::MakeGhostscriptPdf(
      "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Alpha one) show showpage\n"
      "72 700 moveto (Alpha two) show showpage\n",
      dir_ + "alpha.pdf"));
  ASSERT_TRUE(tessatest::MakeGhostscriptPdf(
      "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Beta one) show showpage\n", dir_ + "beta.pdf"));
  ASSERT_TRUE(tessatest::MakeGhostscriptPdf(
      "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Gamma one) show showpage\n", dir_ + "gamma.pdf"));
  struct Case {
    const char* verb;
    // The output file is the last argument of each verb in this table, which is where the loop
    // takes its name from. The words listed in order are one to a page, so their number is also
    // the expected page count.
    std::vector<Variant> args;
    std::vector<std::string> order;
  };
  const std::string a = dir_ + "alpha.pdf", b = dir_ + "beta.pdf", g = dir_ + "gamma.pdf";
  const Case cases[] = {
      {"mergePDF", {a, b, dir_ + "ab.pdf"}, {"Alpha one", "Alpha two", "Beta one"}},
      {"mergePDF", {b, a, dir_ + "ba.pdf"}, {"Beta one", "Alpha one", "Alpha two"}},
      {"mergeMultiplePDF", {g + "+" + a + "+" + b, dir_ + "gab.pdf"}, {"Gamma one", "Alpha one", "Alpha two", "Beta one"}},
  };
  for (const Case& c : cases) {
    const std::string out = c.args.back().AsString();
    ASSERT_EQ(Call(c.verb, c.args).AsInt(), 0) << out;
    EXPECT_EQ(tessatest::PdfInfo(out)["Pages"], std::to_string(c.order.size())) << out;
    const std::string text = tessatest::Run({"/usr/bin/pdftotext", out, "-"}).output;
    size_t at = 0;
    for (const std::string& words : c.order) {
      // The search starts where the previous words were found, so words that stand earlier in the
      // text do not count. For ba.pdf, Alpha one has to come after Beta one.
      const size_t found = text.find(words, at);
      ASSERT_NE(found, std::string::npos) << out << ": " << words << " after " << at << " in " << text;
      at = found;
    }
  }
  // Split: one file a page, each with its own page.
  fs::ForceDirectories(dir_ + "split/");
  ASSERT_EQ(Call("splitPDF", {a, dir_ + "split/"}).AsInt(), 0);
  // The files are named after the document's stem, a hyphen and the page number counted from 1.
  EXPECT_EQ(tessatest::FolderEntries(dir_ + "split/"), (std::vector<std::string>{"alpha-1.pdf", "alpha-2.pdf"}));
  for (const auto& [file, words] : {std::pair{"alpha-1.pdf", "Alpha one"}, std::pair{"alpha-2.pdf", "Alpha two"}}) {
    EXPECT_EQ(tessatest::PdfInfo(dir_ + "split/" + file)["Pages"], "1") << file;
    EXPECT_NE(tessatest::Run({"/usr/bin/pdftotext", dir_ + "split/" + file, "-"}).output.find(words), std::string::npos) << file;
  }
}

// The page sizes tiffinfo shows, one "WxH" per page in file order.
std::vector<std::string> TiffPages(const std::string& file) {
  std::vector<std::string> pages;
  std::istringstream lines(tessatest::Run({"/usr/bin/tiffinfo", file}).output);
  for (std::string line; std::getline(lines, line);) {
    int w = 0, h = 0;
    // A blank in the format matches a run of blanks in the line, so the indentation does not
    // matter. Lines without both numbers give fewer than two matches and are skipped, which leaves
    // one entry for each page.
    if (std::sscanf(line.c_str(), " Image Width: %d Image Length: %d", &w, &h) == 2)
      pages.push_back(std::to_string(w) + "x" + std::to_string(h));
  }
  return pages;
}

TEST_F(BridgeToolkit, TiffVerbsKeepThePagesInOrder) {
  // Pages told apart by their sizes.
  const std::string three = dir_ + "three.tif", one = dir_ + "one.tif";
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "10x10", "xc:white", "-size", "20x20", "xc:gray", "-size",
                            "30x30", "xc:black", three})
                .code,
            0);
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "40x40", "xc:white", one}).code, 0);
  ASSERT_EQ(TiffPages(three), (std::vector<std::string>{"10x10", "20x20", "30x30"}));
  struct Case {
    const char* verb;
    std::vector<Variant> args;
    // Held apart from the arguments because splitTIFF is given a folder: there the file to judge
    // is one of those it wrote, three-2.tif with the second page.
    std::string file;  // judged afterwards
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"mergeTIFF", {one, three, dir_ + "m.tif"}, dir_ + "m.tif", {"40x40", "10x10", "20x20", "30x30"}},
      {"mergeMultipleTIFF", {three + "+" + one + "+" + one, dir_ + "mm.tif"}, dir_ + "mm.tif",
       {"10x10", "20x20", "30x30", "40x40", "40x40"}},
      {"extractTIFFpages", {three, dir_ + "ex.tif", 2, 3}, dir_ + "ex.tif", {"20x20", "30x30"}},
      {"splitTIFF", {three, dir_ + "pages"}, dir_ + "pages/three-2.tif", {"20x20"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.verb, c.args).AsInt(), 0) << c.verb;
    EXPECT_EQ(TiffPages(c.file), c.pages) << c.verb;
  }
  // One file for each of the three pages. The test did not make the folder pages, so splitTIFF
  // did.
  EXPECT_EQ(tessatest::FolderEntries(dir_ + "pages").size(), 3u);
  EXPECT_EQ(Call("splitTIFF", {dir_ + "missing.tif", dir_ + "pages"}).AsInt(), -2);
  EXPECT_EQ(Call("extractTIFFpages", {dir_ + "missing.tif", dir_ + "x.tif", 1, 1}).AsInt(), -2);
}

TEST_F(BridgeToolkit, DecryptsWithThePasswordKeptOutOfTheToolkitsArguments) {
  const std::string in = Pdf("in.pdf", 1);
  Call("setParameter", {"EncryptMethod", "aes"});
  Call("setParameter", {"UserPwd", "secret"});
  ASSERT_EQ(Call("encryptPDF", {in, dir_ + "locked.pdf"}).AsInt(), 0);
  // Empties the object's store, so that UserPwd cannot help the decryption: the password must come
  // from the argument.
  Call("clearParameters");
  EXPECT_EQ(Call("decryptPDF", {dir_ + "locked.pdf", dir_ + "open.pdf", "secret"}).AsInt(), 0);
  EXPECT_NE(tessatest::Run({"/usr/bin/qpdf", "--show-encryption", dir_ + "open.pdf"}).output.find("File is not encrypted"),
            std::string::npos);
  // The exact code is left open, since it comes from the toolkit; what matters is that a wrong
  // password is not reported as success.
  EXPECT_NE(Call("decryptPDF", {dir_ + "locked.pdf", dir_ + "no.pdf", "wrong"}).AsInt(), 0);
}

TEST_F(BridgeToolkit, StampsPageNumbersThroughAWrittenScriptThatIsRemovedAfterwards) {
  const std::string in = Pdf("in.pdf", 2);
  Call("setParameter", {"StampText", "Page {p} of {P}"});
  Call("setParameter", {"StampFontSize", "20"});
  EXPECT_EQ(Call("stampPDF", {in, dir_ + "stamped.pdf"}).AsInt(), 0);
  // In the text {p} becomes the number of the page and {P} the number of pages, so the second page
  // of two reads Page 2 of 2.
  const auto text = tessatest::Run({"/usr/bin/pdftotext", dir_ + "stamped.pdf", "-"});
  EXPECT_NE(text.output.find("Page 2 of 2"), std::string::npos) << text.output;
  for (const std::string& name : tessatest::FolderEntries(gWorld->base + "tmp/VRTL/"))
    EXPECT_FALSE(name.ends_with(".vsf")) << name;
}

// ---- the object in process ---------------------------------------------------------------------

class BridgeObject : public ::testing::Test {
protected:
  // The object lives in the test's own process, without a bus or a server. It still uses the
  // shared installation, so submissions land in the real input folder.
  void SetUp() override { dir_ = platform::ids::MakeTempDir(gWorld->base, "obj"); }
  void TearDown() override {
    fs::DeleteTree(dir_);
    // Clears what the test submitted. Later tests check that the input folder is empty, and a
    // document of the same name left there would make a new submission fail with -4.
    for (const std::string& name : tessatest::FolderEntries(gWorld->in)) fs::DeleteTree(gWorld->in + name);
  }
  std::string File(const std::string& name, const std::string& text = "%!PS\n") {
    tessatest::WriteWholeFile(dir_ + name, text);
    return dir_ + name;
  }
  bridge::TTessaline t_;
  std::string dir_;
};

TEST_F(BridgeObject, StoresJobParametersUnderTheirKeys) {
  struct Case {
    const char* name;
    const char* value;
    const char* key;
    const char* stored;
  };
  // Names are trimmed, matched without regard to case and mapped to one key, and some values are
  // rewritten: PDFVERSION 1.5 is kept as compatibilitylevel 5, and AES256 as encryptmethod 4.
  // Reading by the key shows the form that goes into a ticket.
  const Case cases[] = {
      {"DocumentOutputFormat", "PDF", "jobtype", "PDF"},
      {"  PDFVERSION ", "1.5", "compatibilitylevel", "5"},
      {"ENCRYPTIONTYPE", "AES256", "encryptmethod", "4"},
      {"encrypttype", "rc4", "encryptmethod", "2"},
      {"EncryptMethod", "Other", "encryptmethod", "other"},
      {"FullScreen", "FALSE", "fullscreen", "false"},
      {"stampsfile", "x.vsf", "stampfile", "x.vsf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t_.setParameter(c.name, c.value), 0) << c.name;
    EXPECT_EQ(t_.getParameter(c.key), c.stored) << c.name;
  }
  EXPECT_EQ(t_.getParameter("outputformat"), "PDF");
  EXPECT_EQ(t_.getParameter("docopenview"), "not_found");
  // One setting with two effects: turning fullscreen on also stores pagemode 6, as the next line
  // reads back.
  EXPECT_EQ(t_.setParameter("fullscreen", "TRUE"), 0);
  EXPECT_EQ(t_.getParameter("pagemode"), "6");
  EXPECT_EQ(t_.setParameter("NoSuchKey", "1"), -7);
  EXPECT_EQ(t_.getParameter("NoSuchKey"), "not_found");
  // Refused with -7, the same code as an unknown name. A ticket is an ini file with one line to a
  // value, so a line break inside a value would begin a line of its own there.
  EXPECT_EQ(t_.setParameter("Title", "two\r\nlines"), -7);
  t_.clearParameters();
  EXPECT_EQ(t_.getParameter("jobtype"), "not_found");
}

TEST_F(BridgeObject, EmptyUserPasswordRemovesOnlyItsEntryAndOwnedParametersKeepTheirOwner) {
  t_.setParameter("title", "t");
  t_.setParameter("userpwd", "u");
  t_.setParameter("author", "a");
  // An empty value removes the user password instead of storing an empty one. The title was set
  // before it and the author after it, so removing a wrong neighbour on either side would show.
  t_.setParameter("UserPwd", "");
  EXPECT_EQ(t_.getParameter("userpwd"), "not_found");
  EXPECT_EQ(t_.getParameter("title"), "t");
  EXPECT_EQ(t_.getParameter("author"), "a");
  // Parser and add-in parameters have an owner, matched without regard to case, and aliases of
  // their own: MARGINTOP is read back as topmargin, and below timeserverpassword as
  // timestampserverpassword.
  EXPECT_EQ(t_.setParserParameter("PSPDF", "MARGINTOP", "1"), 0);
  EXPECT_EQ(t_.getParserParameter("pspdf", "topmargin"), "1");
  EXPECT_EQ(t_.setAddinParameter("sealmark", "timeserverpassword", "p"), 0);
  EXPECT_EQ(t_.getAddinParameter("SEALMARK", "timestampserverpassword"), "p");
}

TEST_F(BridgeObject, DebugLinesShowPasswordsAsAsterisks) {
  const std::string log = dir_ + "debug.log";
  t_.setDebugToFile(log);
  t_.setParameter("PDFOwnerPassword", "hidden");
  t_.getParameter("ownerpwd");
  t_.setAddinParameter("sealmark", "CertificatePassword", "hidden");
  t_.errorCodeToString(-8);
  t_.isConverterActive();
  // The whole file is compared, so a new line or another order counts as a failure. The password
  // is masked when it is set and also when it is the result of a read, and under an alias as well
  // as under its key.
  EXPECT_EQ(tessatest::ReadWholeFile(log),
            "debugToFile: " + log + "\r\n"
            "setParameter: paramName=PDFOwnerPassword | paramValue=*** | Result=0\r\n"
            "getParameter: paramName=ownerpwd | Result=***\r\n"
            "setAddinParameter: addin=sealmark | paramName=CertificatePassword | paramValue=*** | Result=0\r\n"
            "errorCodeToString: errCode=-8 | Result=\r\n"
            "isConverterActive: Result=False\r\n");
}

TEST_F(BridgeObject, SubmitsATicketThenTheDocumentAndRefusesWhatLeavesTheWatchedFolders) {
  const std::string doc = File("report.ps");
  t_.setParameter("Title", "Quarterly");
  t_.setParameter("UserPwd", "pw");
  // Only the horizontal part is set; the ticket keeps both parts in one value with an x between
  // them, so the missing vertical one leaves "300x".
  t_.setParameter("DocumentResolutionH", "300");
  t_.setParserParameter("PSPDF", "OpenPassword", "open");
  EXPECT_EQ(t_.submitFile(doc, "default"), 0);
  const std::string ticket = gWorld->in + "report.ps.$$$";
  ASSERT_TRUE(fs::FileExists(gWorld->in + "report.ps"));
  // No rights for the group or for others: the ticket carries passwords, and scrambling alone does
  // not hide them from someone who can read it.
  EXPECT_EQ(tessatest::ModeOf(ticket) & 0077, 0u);
  const platform::ini::TIniFile ini(ticket);
  EXPECT_EQ(ini.ReadString("JO", "title", ""), "Quarterly");
  EXPECT_EQ(ini.ReadString("JO", "documentresolution", ""), "300x");
  EXPECT_EQ(ini.ReadString("JO", "userpwd", ""), config::ScramblePassword("pw"));
  EXPECT_EQ(ini.ReadString("PSPDF", "openpassword", ""), config::ScramblePassword("open"));
  // 2 says that the document still waits in the input folder. For the same reason the next
  // submission is refused with -4 rather than writing over it.
  EXPECT_EQ(t_.checkStatus(doc, ""), 2);
  EXPECT_EQ(t_.submitFile(doc, ""), -4);

  EXPECT_EQ(t_.submitFile(doc, gWorld->in + "../../outside/"), -3);
  // Seen from the input folder, sub/.. is the folder itself, and the two steps up after it lead to
  // the installation's root. The target would be x below the root, which is the folder the next
  // check looks for.
  EXPECT_EQ(t_.submitFile(doc, gWorld->in + "sub/../../../x/"), -3);
  EXPECT_FALSE(fs::DirectoryExists(gWorld->root + "x"));
  // The link lies inside the input folder, but its target does not. The path contains no "..", so
  // it is refused for where it leads and not for how it is spelt.
  ASSERT_EQ(::symlink(dir_.c_str(), (gWorld->in + "link").c_str()), 0);
  EXPECT_EQ(t_.submitFile(doc, gWorld->in + "link/"), -3);
  EXPECT_EQ(t_.submitFile(dir_ + "missing.ps", ""), -2);
  EXPECT_EQ(t_.submitFile(doc, gWorld->in + "new/sub"), 0);
  EXPECT_TRUE(fs::FileExists(gWorld->in + "new/sub/report.ps"));
}

// Another account owns a folder in IN and exchanges a subfolder of it for a
// link to a folder only root may enter, as fast as it can, while documents
// are submitted into that subfolder: the tickets and copies land in the
// subfolder or nowhere, and nothing of the other folder changes.
TEST_F(BridgeObject, AFolderExchangedForALinkBelowTheInputFolderIsNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the exchanging account runs as nobody";
  // Remembers the folder's files so that Changed can compare them after the race. It is the place
  // the link will point to.
  const racetest::Victim victim(dir_, {{"secret.txt", "private text\n"}, {"inner/deeper.ps", "%!PS\n"}});
  const std::string share = gWorld->in + "share/";
  ASSERT_TRUE(fs::ForceDirectories(share + "sub"));
  // The owner of a folder may rename what is in it. Giving share to the other account lets it
  // exchange sub, although root made sub and owns it.
  ASSERT_EQ(::chown(share.c_str(), 65534, 65534), 0);
  const std::string tools = dir_ + "exchanger/";
  ASSERT_TRUE(fs::ForceDirectories(tools));
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tools.c_str(), 0755), 0);
  constexpr const char* kRace = R"PY(
share, victim, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
ex = Exchanges()
ex.add(os.path.join(share, 'sub'), os.path.join(share, 'sub-link'), victim)
ex.spin(seconds)
ex.restore()
print('exchanges=%d' % ex.count)
)PY";
  const double seconds = racetest::RaceSeconds(4.0 * tessatest::TimeScale());
  // Ends the loop below as soon as the exchanger has stopped, since submissions after that would
  // test nothing. The thread also writes race, which is read after the join.
  std::atomic<bool> racing{true};
  tessatest::RunResult race;
  std::thread exchanger([&] {
    race = racetest::RunExchanger(tools, kRace, {share, victim.path, std::to_string(seconds)}, seconds);
    racing = false;
  });
  bridge::aparams job;
  bridge::SetJobParam(job, "Title", "raced");
  std::vector<std::string> placed;
  int refused = 0;
  for (int i = 0; racing && i < 3000; ++i) {
    const std::string doc = File("doc-" + std::to_string(i) + ".ps");
    try {
      // Calls the submission itself instead of a member of the object, with a job that has a
      // title, so that each success also leaves a ticket to check.
      const int32_t r = bridge::SubmitDocument(doc, share + "sub", job, {}, {});
      if (r == 0) placed.push_back(fs::ExtractFileName(doc));
      else if (r == -3 || r == -5) ++refused;  // resolved to the link, or met it on the way
      else ADD_FAILURE() << "submission " << i << ": " << r;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "submission " << i << ": " << e.what();
    }
  }
  exchanger.join();
  ASSERT_EQ(race.code, 0) << race.output;
  // The race proves something only when the folder was in fact exchanged many times. A slow or
  // blocked exchanger would otherwise let the test pass without having tested anything.
  EXPECT_GT(racetest::RaceCounts(race.output)["exchanges"], 1000) << race.output;
  EXPECT_FALSE(placed.empty()) << refused << " refused";
  EXPECT_TRUE(victim.Changed().empty()) << ::testing::PrintToString(victim.Changed());
  // Each submission that succeeded lies, ticket first, in the real subfolder.
  for (const std::string& name : placed) {
    // The exchanger's restore has put the real subfolder back under its name by now, so this looks
    // into the folder itself and not through the link.
    EXPECT_TRUE(fs::FileExists(share + "sub/" + name)) << name;
    EXPECT_EQ(platform::ini::TIniFile(share + "sub/" + name + ".$$$").ReadString("JO", "title", ""), "raced") << name;
  }
}

TEST_F(BridgeObject, ALeftoverTicketIsReplacedNotMergedAndAnEmptyStoreLeavesNone) {
  const std::string doc = File("memo.ps");
  tessatest::WriteWholeFile(gWorld->in + "memo.ps.$$$", "[JO]\r\nuserpwd=stale\r\n");
  EXPECT_EQ(t_.submitFile(doc, ""), 0);
  // The object has no parameters, so no ticket is written, but the old one must go all the same.
  // Otherwise the converter would apply the leftover password to the new document.
  EXPECT_FALSE(fs::FileExists(gWorld->in + "memo.ps.$$$"));
  // Makes room for the second submission, which a waiting document of the same name would turn
  // into -4.
  fs::DeleteTree(gWorld->in + "memo.ps");
  t_.setParameter("Author", "me");
  EXPECT_EQ(t_.submitFile(doc, ""), 0);
  const platform::ini::TIniFile ini(gWorld->in + "memo.ps.$$$");
  EXPECT_FALSE(ini.ValueExists("JO", "userpwd"));
  EXPECT_EQ(ini.ReadString("JO", "author", ""), "me");
}

// Every key that tickets keep scrambled, as the converter's tables list
// them, set through its bus parameter: the ticket holds only its scrambled
// form, and the converter's reader gives the job the password as it was set
// (the job written again by the converter's own writer carries the same
// scrambled text).
TEST_F(BridgeObject, EverySecretKeyTravelsScrambledAndReachesTheJobAsSet) {
  // Taken from the converter's table, so a key added there is tested here without a change. The
  // fixed list further down works the other way: it notices when one of the known keys disappears
  // from the table.
  const std::vector<config::SectionKey>& secrets = config::ScrambledTicketKeys();
  std::vector<std::pair<std::string, std::string>> named;
  for (const config::SectionKey& k : secrets) named.emplace_back(k.section, k.key);
  for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{
           {"JO", "UserPwd"}, {"JO", "OwnerPwd"}, {"JO", "SMTP_PASSWORD"}, {"PSPDF", "OpenPassword"},
           {"SEALMARK", "CertificatePassword"}, {"SEALMARK", "TimeStampServerPassword"},
           {"SEALMARK_ORIG", "TimeStampServerPassword"}})
    EXPECT_NE(std::find(named.begin(), named.end(), std::make_pair(section, key)), named.end()) << section << " " << key;

  // The number makes each secret different, so that two keys mixed up would be noticed. The
  // letters outside ASCII check the encoding. The literal is split after \xA9 because a c
  // following directly would be read as part of the hexadecimal number.
  auto secretOf = [](size_t i) { return "s\xC3\xA9" "cret-" + std::to_string(i) + "\xE4\xB8\xAD"; };
  for (size_t i = 0; i < secrets.size(); ++i) {
    const std::string section(secrets[i].section), key(secrets[i].key), secret = secretOf(i);
    // Clients name sections as they like; the add-in sections go through
    // the add-in parameters, parser sections through the parser parameters.
    const std::string owner = platform::text::LowerCase(section);
    if (section == "JO")
      ASSERT_EQ(t_.setParameter(key, secret), 0) << key;
    else if (config::ParserId(section).Folded().Kind() != config::ParserKind::Custom)
      ASSERT_EQ(t_.setParserParameter(owner, key, secret), 0) << key;
    else
      ASSERT_EQ(t_.setAddinParameter(owner, key, secret), 0) << key;
  }
  // The alias clients use for the time server's password lands on its key.
  ASSERT_EQ(t_.setAddinParameter("sealmark", "timeserverpassword", "secret123"), 0);

  ASSERT_EQ(t_.submitFile(File("signed.ps"), ""), 0);
  const std::string ticket = gWorld->in + "signed.ps.$$$";
  const std::string bytes = tessatest::ReadWholeFile(ticket);
  const platform::ini::TIniFile ini(ticket);
  // Gives the text as UTF-16 bytes, low byte first. The raw bytes of the ticket are searched in
  // this form and in UTF-8, so a password in plain text is found in either encoding.
  auto utf16 = [](const std::string& t) {
    std::string out;
    for (char16_t c : platform::text::Utf8ToUtf16(t)) out += {char(c & 0xFF), char(c >> 8)};
    return out;
  };
  for (size_t i = 0; i < secrets.size(); ++i) {
    const std::string section(secrets[i].section), key(secrets[i].key);
    // This key was set twice: in the loop to its numbered secret, and then through the alias to
    // secret123. The later value counts.
    const std::string secret = section == "SEALMARK" && key == "TimeStampServerPassword" ? "secret123" : secretOf(i);
    EXPECT_EQ(ini.ReadString(section, key, ""), config::ScramblePassword(secret)) << section << " " << key;
    EXPECT_EQ(bytes.find(utf16(secret)), std::string::npos) << section << " " << key;
    EXPECT_EQ(bytes.find(secret), std::string::npos) << section << " " << key;
  }

  config::JobOptions job;
  config::FillDefaultParserList(job.aparsers);
  config::ParserId kind;
  // Read as the converter does it, on top of the default parser list. Up to here the test has
  // compared scrambled text; from here it checks that the clear password arrives in the job.
  ASSERT_EQ(config::ReadJobFileByName(ticket, job, kind, config::TicketOrigin::Outside), 0);
  // Points into job.aaddins, so that list must not change while the pointer is in use.
  const config::TAddinInfo* sign = nullptr;
  for (const config::TAddinInfo& a : job.aaddins)
    if (platform::text::SameText(a.type, config::kAddinSign)) sign = &a;
  ASSERT_NE(sign, nullptr);
  // Gives the number of a key in the table, from which secretOf builds the value that was set. A
  // key that is not there yields the size of the table, whose secret was never set, so the
  // comparison fails.
  auto indexOf = [&](std::string_view section, std::string_view key) {
    for (size_t i = 0; i < secrets.size(); ++i)
      if (secrets[i].section == section && secrets[i].key == key) return i;
    return secrets.size();
  };
  EXPECT_EQ(sign->SignSettings.SignParams.TimeStampServerPassword, "secret123");
  EXPECT_EQ(sign->SignSettings.SignParams.CertificatePassword, secretOf(indexOf("SEALMARK", "CertificatePassword")));
  EXPECT_EQ(job.UserPwd, secretOf(indexOf("JO", "UserPwd")));
  const std::string again = dir_ + "again.$$$";
  ASSERT_EQ(config::WriteJobTicketFile(again, job), 0);
  const platform::ini::TIniFile written(again);
  for (size_t i = 0; i < secrets.size(); ++i) {
    const std::string section(secrets[i].section), key(secrets[i].key);
    const std::string secret = section == "SEALMARK" && key == "TimeStampServerPassword" ? "secret123" : secretOf(i);
    // Closes the circle: client to ticket, ticket to job, job to a ticket written by the
    // converter. What comes out at the end has to be the text set at the start.
    EXPECT_EQ(config::UnscramblePassword(written.ReadString(section, key, "")), secret) << section << " " << key;
  }
}

TEST_F(BridgeObject, ParserOrAddinParametersAloneWriteTheTicket) {
  const std::string doc = File("plain.ps");
  ASSERT_EQ(t_.setParserParameter("PSPDF", "MarginTop", "12"), 0);
  ASSERT_EQ(t_.setAddinParameter("Shrinkwell", "Level", "3"), 0);
  EXPECT_EQ(t_.submitFile(doc, ""), 0);
  const platform::ini::TIniFile ini(gWorld->in + "plain.ps.$$$");
  EXPECT_EQ(ini.ReadString("PSPDF", "topmargin", ""), "12");
  EXPECT_EQ(ini.ReadString("Shrinkwell", "level", ""), "3");
  // The ticket is written as soon as one of the three stores holds something. With no job
  // parameters set it has no JO section, not even an empty one.
  EXPECT_FALSE(ini.SectionExists("JO"));
}

TEST_F(BridgeObject, ParametersOfOneObjectHoldNoMoreThanATicketCarries) {
  const std::string value(100000, 'v');
  int taken = 0;
  try {
    // The counter goes up after a call has returned, so it holds the number of values taken when
    // the next one throws: Name0 to Name4 are stored and Name5 throws, which leaves 5.
    for (; taken < 20; ++taken) t_.setParserParameter("PSPDF", "Name" + std::to_string(taken), value);
    ADD_FAILURE() << "two megabytes of parameters were taken";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Limit reached"), std::string::npos) << e.what();
  }
  // Five values of 100,000 characters fit and a sixth does not, so the bound lies between 500,000
  // and somewhat over 600,000. It covers the three stores together: the job and add-in parameters
  // below are refused as well.
  EXPECT_EQ(taken, 5);
  EXPECT_EQ(t_.getParserParameter("PSPDF", "Name4"), value);
  EXPECT_EQ(t_.getParserParameter("PSPDF", "Name5"), "not_found");
  // A value replaced counts once.
  EXPECT_EQ(t_.setParserParameter("PSPDF", "Name0", value), 0);
  EXPECT_THROW(t_.setParameter("Title", value), std::exception);
  EXPECT_THROW(t_.setAddinParameter("Shrinkwell", "Level", value), std::exception);
  t_.clearParameters();
  EXPECT_EQ(t_.setParameter("Title", value), 0);
}

TEST_F(BridgeObject, ResultFoldersTheConverterWouldNotHonourAreRefusedAtTheCall) {
  // Outside every tree of the default folder and the listed roots.
  const std::string outside = platform::ids::MakeTempDir("/tmp/", "bridgeoutside");
  struct Case {
    const char* name;
    std::string folder;
    int32_t expected;
  };
  // The second folder would end up below a listed root once resolved, and is refused for its ".."
  // all the same. The fourth lies below the listed root too, but configs/ belongs to the
  // installation.
  const Case cases[] = {
      {"outside every tree", outside, bridge::kResultFolderRefused},
      {"climbing back into a root", dir_ + "x/../client/", bridge::kResultFolderRefused},
      {"relative", "results/", bridge::kResultFolderRefused},
      {"the installation's configs/ below a root", gWorld->root + "configs/", bridge::kResultFolderRefused},
      {"the folder's own output tree", gWorld->out + "mine/", 0},
      {"below a listed root", dir_ + "client/", 0},
  };
  for (const Case& c : cases) {
    for (const char* member : {"convertFile", "submitFile", "submitFileEx"}) {
      // A new object each time, so the ErrorFolder set for submitFile cannot decide the outcome of
      // another member.
      bridge::TTessaline t;
      const std::string doc = File("c.ps");
      int32_t r = 0;
      if (std::string(member) == "convertFile") {
        // Refused at once; accepted, it waits for a converter that is not there.
        r = t.convertFile(doc, c.folder, 1);
        // 259 means that the folder was accepted and the one second ran out without a converter.
        // For this table that counts as accepted, like the 0 of the two submit members.
        if (r == 259) r = 0;
      } else if (std::string(member) == "submitFile") {
        ASSERT_EQ(t.setParameter("ErrorFolder", c.folder), 0);
        r = t.submitFile(doc, "");
      } else {
        r = t.submitFileEx(doc, gWorld->out, gWorld->err, c.folder);
      }
      EXPECT_EQ(r, c.expected) << c.name << " by " << member;
      if (r == bridge::kResultFolderRefused) {
        EXPECT_TRUE(tessatest::FolderEntries(gWorld->in).empty()) << c.name << " by " << member << ": nothing submitted";
      }
      for (const std::string& name : tessatest::FolderEntries(gWorld->in)) fs::DeleteTree(gWorld->in + name);
    }
  }
  EXPECT_NE(t_.errorCodeToString(bridge::kResultFolderRefused).find("TicketResultRoots"), std::string::npos);

  // Opened by the administrator: taken at the next call.
  const std::string ini = gWorld->root + "tessaline.ini";
  // The file is shared by the whole program, so its text is kept and written back below. The new
  // list holds two roots, separated by a semicolon with a blank after it.
  const std::string saved = tessatest::ReadWholeFile(ini);
  tessatest::WriteWholeFile(ini, "[Main]\r\nTicketResultRoots=" + gWorld->base + "; " + outside + "\r\n");
  ASSERT_EQ(t_.setParameter("OutputFolder", outside + "sub/"), 0);
  EXPECT_EQ(t_.submitFile(File("open.ps"), ""), 0);
  tessatest::WriteWholeFile(ini, saved);
  fs::DeleteTree(outside);
}

TEST_F(BridgeObject, ConvertFileWithoutTimeSubmitsNothing) {
  const std::string doc = File("now.ps");
  // A time of 0 or less is refused before anything is submitted, with the code for an invalid
  // parameter. The document must still be in its place and the input folder empty.
  EXPECT_EQ(t_.convertFile(doc, dir_ + "out", 0), -7);
  EXPECT_EQ(t_.convertFile(doc, dir_ + "out", -3), -7);
  EXPECT_TRUE(fs::FileExists(doc));
  EXPECT_TRUE(tessatest::FolderEntries(gWorld->in).empty());
}

TEST_F(BridgeObject, ConvertFileTimesOutWithoutAConverterAndLeavesNothing) {
  const std::string doc = File("late.ps");
  // With a time of one second the document is submitted. When the time is up convertFile takes it
  // back, together with its ticket and its subfolder, so that no converter works on it later.
  EXPECT_EQ(t_.convertFile(doc, dir_ + "out", 1), 259);
  EXPECT_TRUE(tessatest::FolderEntries(gWorld->in).empty());
  // The call stores parameters of its own in the object and leaves these two behind: KDF reads
  // false and OrigFolder is empty, where a parameter never set would read not_found.
  EXPECT_EQ(t_.getParameter("KDF"), "false");
  EXPECT_EQ(t_.getParameter("OrigFolder"), "");
}

// The folder list and the folder files as the converter writes them.
void WriteFolders(const std::vector<config::JobOptions>& folders, const std::vector<std::string>& ids) {
  // Folders and IDs belong together by their position, so ids must hold at least as many entries
  // as folders. The same ID goes into the list and into the name of the folder file.
  config::UpdateFolderList([&](config::FolderListRec& l) {
    l.InputFolders.clear();
    for (size_t i = 0; i < folders.size(); ++i) l.InputFolders.push_back({folders[i].InputFolder, ids[i]});
  });
  ASSERT_TRUE(config::UpdateInputFolderList());
  for (size_t i = 0; i < folders.size(); ++i)
    config::WriteFolderConfig(config::FolderConfigFileName(ids[i]), folders[i]);
}

config::JobOptions FolderOf(const std::string& in, const std::string& out, const std::string& err, bool keep) {
  config::JobOptions job;
  job.InputFolder = in;
  job.OutputFolder = out;
  job.ErrorFolder = err;
  job.JobType = "PDF";
  // KDF and KEF are switched together: with both on, a document from a subfolder gets that
  // subfolder again below the output folder and below the error folder.
  job.KDF = job.KEF = keep;
  return job;
}

TEST_F(BridgeObject, FoldersFollowChainsAndStatusReadsTheResultFolders) {
  // DEF outputs and files its errors into SECOND's input folder; SECOND
  // outputs into a third folder and has no error folder. Both repeat the
  // document's subfolder below their result folders.
  const std::string second = gWorld->base + "chain2/";
  const std::string third = gWorld->base + "chain3/";
  fs::ForceDirectories(second);
  fs::ForceDirectories(third);
  // The list exists twice, as a file and in this process. Both are saved here and put back at the
  // end, since the tests that follow need DEF with its own folders.
  const std::string list = config::InputFolderListFileName();
  const std::string savedList = tessatest::ReadWholeFile(list);
  const auto savedFolders = config::FolderList();
  // The chain: DEF sends its output and its errors into chain2, which is the input folder of
  // SECOND, and SECOND sends its output on into chain3. The end for results is chain3. For errors
  // it is chain2, because SECOND names no error folder.
  config::JobOptions def = FolderOf(gWorld->in, second, second, true);
  def.FileNameSuffix = "_%02d";
  WriteFolders({def, FolderOf(second, third, "", true)}, {"DEF", "SECOND"});

  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> params;
    std::function<std::string(bridge::TTessaline&)> member;
    std::string expected;
  };
  const std::string sub = gWorld->in + "sub/";
  // sub lies below DEF's input folder, so with KDF on the result is expected in chain3/sub/, and
  // with KDF off directly in chain3/. A parameter of the object overrides what the folder file
  // says. dir_ belongs to no input folder and gives the fixed text.
  const Case cases[] = {
      {"chain to its end", {}, [&](auto& t) { return t.getOutputFolder(""); }, third},
      {"KDF carries the subfolder", {}, [&](auto& t) { return t.getOutputFolder(sub); }, third + "sub/"},
      {"KDF off by parameter", {{"KDF", "false"}}, [&](auto& t) { return t.getOutputFolder(sub); }, third},
      {"last error folder along the chain, KEF", {}, [&](auto& t) { return t.getErrorFolder(sub); },
       second + "sub/"},
      {"KEF off by parameter", {{"KEF", "0"}}, [&](auto& t) { return t.getErrorFolder(sub); }, second},
      {"error folder by parameter", {{"ErrorFolder", "/elsewhere/"}}, [&](auto& t) { return t.getErrorFolder(sub); },
       "/elsewhere/"},
      {"outside every folder", {}, [&](auto& t) { return t.getOutputFolder(dir_); }, "INVALID_INPUT_FOLDER"},
  };
  for (const Case& c : cases) {
    bridge::TTessaline t;
    for (const auto& [name, value] : c.params) ASSERT_EQ(t.setParameter(name, value), 0) << c.name;
    EXPECT_EQ(c.member(t), c.expected) << c.name;
  }

  // The expected result name follows the folder file's format and suffix.
  struct Name {
    const char* jobType;
    const char* kofe;
    const char* result;
  };
  // DEF's suffix "_%02d" numbers pages, so it shows for PNG, which has one file to a page, as _01,
  // and not for PDF. With KOFE on, the extension of the document is kept in front of the new one.
  for (const Name& n : {Name{"PDF", "false", "doc.pdf"}, Name{"PDF", "true", "doc.ps.pdf"},
                        Name{"PNG", "false", "doc_01.png"}, Name{"PNG", "true", "doc_01.ps.png"}}) {
    bridge::TTessaline t;
    t.setParameter("DocumentOutputFormat", n.jobType);
    t.setParameter("KOFE", n.kofe);
    // -1 while there is neither a document, nor a result, nor an error copy. The file written next
    // under the expected name turns that into 0, which shows that the status depends on exactly
    // this name.
    EXPECT_EQ(t.checkStatus(dir_ + "doc.ps", ""), -1) << n.result;
    tessatest::WriteWholeFile(third + n.result, "result");
    EXPECT_EQ(t.checkStatus(dir_ + "doc.ps", ""), 0) << n.result;
    // Removed so that the next round starts from -1 again. DeleteTree takes a single file as well.
    fs::DeleteTree(third + n.result);
  }
  tessatest::WriteWholeFile(second + "bad.ps", "x");
  EXPECT_EQ(t_.checkStatus(dir_ + "bad.ps", ""), 1);
  EXPECT_EQ(t_.checkStatus(dir_ + "unknown.msg", ""), 0);

  // Restores the list file, then the list in memory, then DEF's folder file. The order among them
  // does not matter, but a missing one would leave later tests with the chain.
  tessatest::WriteWholeFile(list, savedList);
  config::PublishFolderList(*savedFolders);
  BusEnvironment::WriteFolder("DEF", gWorld->in, gWorld->out, gWorld->err, "PDF");
  fs::DeleteTree(config::FolderConfigFileName("SECOND"));
  fs::DeleteTree(second);
  fs::DeleteTree(third);
}

TEST_F(BridgeObject, ExpectedNamesFollowFormatSuffixAndKeptExtension) {
  bridge::aparams job;
  // Without parameters the result is a PDF, and only the last extension is exchanged: a.b.doc
  // becomes a.b.pdf.
  EXPECT_EQ(bridge::ExpectedOutputName("", "/x/a.b.doc", job), "a.b.pdf");
  bridge::SetJobParam(job, "KOFE", "true");
  EXPECT_EQ(bridge::ExpectedOutputName("", "/x/a.doc", job), "a.doc.pdf");
  bridge::SetJobParam(job, "KOFE", "0");
  bridge::SetJobParam(job, "JobType", "png");
  bridge::SetJobParam(job, "FileNameSuffix", "_%02d");
  // The suffix is filled with the number of the first page, which turns "_%02d" into "_01". The
  // KOFE of the step before has been switched off again with 0.
  EXPECT_EQ(bridge::ExpectedOutputName("", "/x/a.doc", job), "a_01.png");
}

// The server waits for the file the converter writes: the first page of the
// one result name, for every way the job's parameters name it.
TEST_F(BridgeObject, ExpectedNameIsTheConvertersFirstResultFile) {
  // The cases come from a list kept with the converter's own naming code. If the two ways to form
  // a name drift apart, the server would wait for a file that never appears.
  for (const config::JobOptions& c : resultcases::Jobs()) {
    SCOPED_TRACE(resultcases::Describe(c));
    bridge::aparams job;
    bridge::SetJobParam(job, "JobType", c.JobType.Text());
    bridge::SetJobParam(job, "KOFE", c.KOFE ? "true" : "false");
    bridge::SetJobParam(job, "MPTIFF", c.MPTIFF ? "1" : "0");
    bridge::SetJobParam(job, "FileNameSuffix", c.FileNameSuffix);
    EXPECT_EQ(bridge::ExpectedOutputName("", c.InputFile, job), config::NameResult(c).FirstFileName());
  }
}

TEST_F(BridgeObject, FileAndFolderMembers) {
  // The dot belongs to the folder a.b and not to the file c, so there is no extension. In the next
  // line only the part after the last dot counts.
  EXPECT_EQ(t_.getExtensionName("/a.b/c"), "");
  EXPECT_EQ(t_.getExtensionName("/x/a.b.c"), ".c");
  EXPECT_EQ(t_.getBaseName("/x/a.b.c"), "a.b");
  // A folder that is not there counts as deleted. createFolder is stricter: it makes one level and
  // fails when the parent is missing.
  EXPECT_TRUE(t_.deleteFolder(dir_ + "missing"));
  EXPECT_FALSE(t_.createFolder(dir_ + "no/parent"));
  EXPECT_TRUE(t_.createFolder(dir_ + "made"));
  tessatest::WriteWholeFile(dir_ + "made/t.$$$", "");
  // A file like t.$$$ is passed over, so the folder counts as empty while it holds a ticket alone.
  // $lock.$$$ has the same ending and does count, as the next check shows.
  EXPECT_TRUE(t_.isFolderEmpty(dir_ + "made"));
  tessatest::WriteWholeFile(dir_ + "made/$lock.$$$", "");
  EXPECT_FALSE(t_.isFolderEmpty(dir_ + "made"));
  EXPECT_TRUE(t_.copyFolder(dir_ + "made", dir_ + "copy"));
  EXPECT_TRUE(fs::FileExists(dir_ + "copy/t.$$$"));
  EXPECT_FALSE(t_.copyFolder(dir_ + "absent", dir_ + "copy2"));
  EXPECT_EQ(t_.GUID().size(), 36u);
  EXPECT_NE(t_.GUID(), t_.GUID());
  // A folder is not a file for these two members: the first says no and the second leaves it
  // alone.
  EXPECT_FALSE(t_.fileExists(dir_ + "made"));
  EXPECT_FALSE(t_.fileDelete(dir_ + "made"));
}

TEST_F(BridgeObject, ScriptExchangeReadsAndWritesTheJobsTicket) {
  const std::string ticket = dir_ + "tmpJB.$$$";
  tessatest::WriteWholeFile(ticket, "[JO]\r\n");
  // spt writes into the ticket's JO section and gpt reads from it, both through the same aliases
  // as the object's own parameters: set as pdftitle, read as Title. The object's store is not
  // involved.
  EXPECT_EQ(t_.spt(ticket, "pdftitle", "From script"), 0);
  EXPECT_EQ(t_.gpt(ticket, "Title"), "From script");
  EXPECT_EQ(t_.spt(ticket, "UserPwd", "clear"), 0);
  EXPECT_EQ(config::GetTicketParam(ticket, "userpwd"), "clear");
  // The file holds the scrambled text, while GetTicketParam just above gives the clear one back. A
  // script therefore sees the password as it was set, and the ticket does not show it.
  EXPECT_EQ(platform::ini::TIniFile(ticket).ReadString("JO", "userpwd", ""), config::ScramblePassword("clear"));
  // A parameter or a ticket that is missing reads as an empty text here, unlike getParameter,
  // which answers not_found.
  EXPECT_EQ(t_.gpt(ticket, "Author"), "");
  EXPECT_EQ(t_.gpt(dir_ + "missing.$$$", "Title"), "");
}

}  // namespace

namespace {

// ---- printer forms on a private print server --------------------------------------------------------

TEST(BridgeForms, FindsAddsSetsAndDeletesOnlyItsOwnForms) {
  platform::testing::PrivateCupsd server;
  TESSA_START_CUPSD(server);
  tessatest::ScopedEnv home("HOME", server.Folder() + "home");
  // The spooler is a setting of the whole process. The previous one is kept and put back at the
  // end, so that later tests do not talk to a print server that has stopped.
  auto previous = platform::spooler::SetCurrent(
      platform::spooler::MakeCupsSpooler(server.Folder() + "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
  auto spooler = platform::spooler::Current();
  const std::string port = server.Folder() + "forms.ps";
  ASSERT_TRUE(spooler->AddPort(port));
  ASSERT_EQ(spooler->CreatePrinter("Forms", port, "Varnel Converter"), 0);

  bridge::TTessaline t;
  // Sizes are given in thousandths of a millimetre, so this is 210 x 297 mm, A4. The printer
  // already has such a form and its name is returned; no form of the server's own is added.
  const std::string a4 = t.createPrintForm(210000, 297000, "Forms");
  EXPECT_FALSE(a4.empty());
  EXPECT_NE(a4.rfind("VR ", 0), 0u) << "a standard form of that size serves: " << a4;
  const std::string own = t.createPrintForm(100000, 150000, "Forms");
  // The name gives the size in inches with two decimals: 100 / 25.4 = 3.94 and 150 / 25.4 = 5.91.
  // The prefix VR marks the forms the server has added, and asking again for the same size returns
  // the same form.
  EXPECT_EQ(own, "VR 3.94x5.91");
  EXPECT_EQ(t.createPrintForm(100000, 150000, "Forms"), own);
  EXPECT_EQ(t.createPrintForm(100000, 150000, "NoSuchPrinter"), "");

  // 215.9 x 279.4 mm are 8.5 x 11 inches, US Letter, which lpoptions shows as na_letter.
  const std::string letter = t.createPrintForm(215900, 279400, "Forms");
  ASSERT_FALSE(letter.empty());
  EXPECT_EQ(t.setPrintForm("Forms", letter), 0);
  const auto options = tessatest::Run({"/usr/bin/lpoptions", "-h", server.Socket(), "-p", "Forms"});
  EXPECT_NE(platform::text::LowerCase(options.output).find("media=na_letter"), std::string::npos) << options.output;

  // A standard form is not the server's to delete, so the call returns -1. The form added above
  // goes with 0.
  EXPECT_EQ(t.deletePrintForm("Forms", a4), -1);
  EXPECT_EQ(t.deletePrintForm("Forms", own), 0);
  EXPECT_NE(t.createPrintForm(100000, 150000, "Forms"), "") << "added again after its deletion";
  platform::spooler::SetCurrent(previous);
  server.Stop();
}

}  // namespace

namespace {

// ---- convertFile against a stand-in converter ----------------------------------------------------------

class BridgeConvert : public ::testing::Test {
protected:
  // Like BridgeObject an object in this process, but here StandInConverter takes the documents, so
  // convertFile gets an outcome instead of running out of time.
  void SetUp() override { dir_ = platform::ids::MakeTempDir(gWorld->base, "cv"); }
  void TearDown() override { fs::DeleteTree(dir_); }
  std::string Doc(const std::string& name) {
    tessatest::WriteWholeFile(dir_ + name, "%!PS\n");
    return dir_ + name;
  }
  bridge::TTessaline t_;
  std::string dir_;
};

TEST_F(BridgeConvert, ReportsTheOutcomeFromWhatTheConverterLeft) {
  {
    StandInConverter converter(StandInConverter::Outcome::Output, gWorld->err);
    EXPECT_EQ(t_.convertFile(Doc("good.ps"), dir_ + "client", 60), 0);
    EXPECT_TRUE(fs::FileExists(dir_ + "client/good.pdf"));
  }
  {
    StandInConverter converter(StandInConverter::Outcome::Nothing, gWorld->err);
    // The document was taken, but there is neither an output nor an error copy. That has a code of
    // its own, 3, and differs from 259, where nobody took it.
    EXPECT_EQ(t_.convertFile(Doc("lost.ps"), dir_ + "client", 60), 3);
  }
  {
    StandInConverter converter(StandInConverter::Outcome::ErrorCopy, gWorld->err);
    EXPECT_EQ(t_.convertFile(Doc("bad.ps"), dir_ + "client", 60), 1);
  }
  // The error copy was in a subfolder named like the one in the input folder. convertFile has read
  // its outcome from it and then removed it, so the shared error folder does not fill up.
  EXPECT_TRUE(tessatest::FolderEntries(gWorld->err).empty()) << "the GUID subfolder goes";
  EXPECT_TRUE(tessatest::FolderEntries(gWorld->in).empty());
}

TEST_F(BridgeConvert, FindsTheErrorCopyBelowAClientsErrorFolderAndKeepsWhatElseIsThere) {
  const std::string mine = dir_ + "errors/";
  fs::ForceDirectories(mine);
  tessatest::WriteWholeFile(mine + "keep.txt", "mine");
  t_.setParameter("ErrorFolder", mine);
  StandInConverter converter(StandInConverter::Outcome::ErrorCopy, mine);
  EXPECT_EQ(t_.convertFile(Doc("bad.ps"), dir_ + "client", 60), 1);
  // The subfolder with the copy is gone and the client's own file is still there: the clean-up
  // keeps to what the conversion itself put into the folder.
  EXPECT_EQ(tessatest::FolderEntries(mine), std::vector<std::string>{"keep.txt"});
}

TEST_F(BridgeConvert, ConverterActivityFollowsTheRoleLocks) {
  const std::string log = dir_ + "debug.log";
  t_.setDebugToFile(log);
  EXPECT_FALSE(t_.isConverterActive());
  {
    // A running converter is recognised by the lock of its role. Holding the lock here plays that
    // part; the end of the block releases it, and the next answer is no again.
    auto lock = config::TakeInstanceLock("TessalineSRV");
    ASSERT_TRUE(lock.Held());
    EXPECT_TRUE(t_.isConverterActive());
  }
  EXPECT_FALSE(t_.isConverterActive());
  const std::string srv = config::InstanceLockFile("TessalineSRV");
  // The middle call is logged by isFileInUse with the lock file that was found in use, and no line
  // of isConverterActive follows for it. The calls that found nothing log the opposite: their own
  // line, and none for the files they looked at.
  EXPECT_EQ(tessatest::ReadWholeFile(log), "debugToFile: " + log + "\r\n"
                                           "isConverterActive: Result=False\r\n"
                                           "isFileInUse: fileToCheck=" + srv + " | Result=True\r\n"
                                           "isConverterActive: Result=False\r\n");
}

}  // namespace

namespace {

// ---- registration -------------------------------------------------------------------------------------

TEST(BridgeRegistration, SwitchesWriteRemoveOrLeaveTheEntries) {
  const std::string base = platform::ids::MakeTempDir(gWorld->base, "reg");
  // Given to the child process alone, with folders of this test's own, so the registration the
  // other tests use is not touched.
  const std::vector<std::string> env = {"TESSALINE_REGISTRY=" + base + "hive", "TESSALINE_DBUS_SERVICES=" + base + "services"};
  auto run = [&](const std::vector<std::string>& switches) {
    std::vector<std::string> argv{TESSA_BRIDGE_PROGRAM};
    argv.insert(argv.end(), switches.begin(), switches.end());
    tessatest::RunOptions options;
    options.environment = env;
    return tessatest::Run(argv, options);
  };
  const platform::registry::TRegistry hive(base + "hive/HKLM/");
  const std::string service = base + "services/Varnel.Tessaline.service";

  // Without another switch nothing is written before the program ends, so the hive file is not
  // even created.
  EXPECT_EQ(run({"/Uninstall"}).code, 0);
  EXPECT_FALSE(fs::FileExists(base + "hive/HKLM/hive.reg"));

  // Both switches together stop half way: the AppID and CLSID entries are written first, then
  // /uninstall ends the program before the class and the activation file are registered.
  EXPECT_EQ(run({"/regserver", "/UNINSTALL"}).code, 0);
  EXPECT_TRUE(hive.KeyExists("SOFTWARE\\Classes\\AppID"));
  EXPECT_FALSE(hive.KeyExists("SOFTWARE\\Classes\\Varnel.Tessaline"));
  EXPECT_FALSE(fs::FileExists(service));

  EXPECT_EQ(run({"/RegServer"}).code, 0);
  EXPECT_EQ(hive.ReadString("SOFTWARE\\Classes\\Varnel.Tessaline", "Server").value_or(""), TESSA_BRIDGE_PROGRAM);
  const std::string appKey = "SOFTWARE\\Classes\\AppID\\{6D3C1E52-8B4A-4F0E-9C27-5A1B7E2D9F40}";
  EXPECT_EQ(hive.ReadString(appKey, "").value_or(""), "Varnel Tessaline interface");
  // Exactly one value, the one with the empty name, which is the key's default.
  EXPECT_EQ(hive.GetValueNames(appKey), std::vector<std::string>{""});
  EXPECT_EQ(hive.ReadString("SOFTWARE\\Classes\\CLSID\\{6D3C1E52-8B4A-4F0E-9C27-5A1B7E2D9F40}", "AppID").value_or(""),
            "{6D3C1E52-8B4A-4F0E-9C27-5A1B7E2D9F40}");
  // Compared as a whole, as the bus reads this file to start the server: Name must be the ProgID
  // the clients call, and Exec the program that was run to register.
  EXPECT_EQ(tessatest::ReadWholeFile(service),
            std::string("[D-BUS Service]\nName=Varnel.Tessaline\nExec=") + TESSA_BRIDGE_PROGRAM + "\n");

  // Removes what the three steps wrote: the class, the AppID key and the activation file.
  EXPECT_EQ(run({"/unregserver"}).code, 0);
  EXPECT_FALSE(hive.KeyExists("SOFTWARE\\Classes\\Varnel.Tessaline"));
  EXPECT_FALSE(hive.KeyExists("SOFTWARE\\Classes\\AppID\\{6D3C1E52-8B4A-4F0E-9C27-5A1B7E2D9F40}"));
  EXPECT_FALSE(fs::FileExists(service));
  fs::DeleteTree(base);
}

}  // namespace

namespace {

// ---- the toolkit's command line, as a recording stand-in sees it ----------------------------------------

class BridgeLines : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = platform::ids::MakeTempDir(gWorld->base, "lines");
    // The same path through which the server finds the toolkit. During these tests it leads to a
    // program that records its arguments and does what its script says.
    vrimg_ = gWorld->root + "modules/vrimg";
    ::unlink(vrimg_.c_str());
    ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, vrimg_.c_str()), 0);
    tessatest::WriteWholeFile(dir_ + "in.pdf", tessatest::MakeClassicPdf(1, "T", "A"));
  }
  void TearDown() override {
    ::unlink(vrimg_.c_str());
    ::symlink(TESSA_VRIMG_PROGRAM, vrimg_.c_str());
    fs::DeleteTree(dir_);
  }
  // The script names the log and the two environment variables to record, since the passwords
  // travel there and not among the arguments. The test's own lines follow. The program finds the
  // script through TESSAFAKE_SCRIPT, which each test sets for its duration.
  void Script(const std::string& actions) {
    tessatest::WriteWholeFile(dir_ + "script", "[vrimg]\nlog=" + dir_ + "calls.log\nenv=VRIMG_OWNER\nenv=VRIMG_USER\n" + actions);
  }
  // Takes the arguments out of the log in their order. Runs are added to the same log, so a test
  // that looks at a second run has to delete the file in between.
  std::vector<std::string> Args() {
    std::vector<std::string> args;
    std::istringstream lines(tessatest::ReadWholeFile(dir_ + "calls.log"));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
    return args;
  }
  std::string vrimg_;
  std::string dir_;
  bridge::TTessaline t_;
};

TEST_F(BridgeLines, EncryptWithoutParametersUsesTheDefaultOwnerPasswordOutsideTheArguments) {
  Script("exit=0\n");
  tessatest::ScopedEnv script("TESSAFAKE_SCRIPT", dir_ + "script");
  // An output name of blanks counts as none: the document is encrypted in place, so the same path
  // appears as input and as output in the recorded line.
  EXPECT_EQ(t_.encryptPDF(dir_ + "in.pdf", "  "), 0);
  EXPECT_EQ(Args(), (std::vector<std::string>{"f4", dir_ + "in.pdf", dir_ + "in.pdf", "-encryptmeta", "False",
                                              "-ekeylength", "128", "-aes", "False", "end"}));
  // The default owner password goes to the toolkit through the environment. The exact list of
  // arguments above shows that it is not among them, where other accounts could read it from the
  // process list.
  EXPECT_NE(tessatest::ReadWholeFile(dir_ + "calls.log").find("env=VRIMG_OWNER=tulvik"), std::string::npos);
}

TEST_F(BridgeLines, SecurityAndOpeningOptionsOfTheOtherVerbs) {
  Script("exit=0\n");
  tessatest::ScopedEnv script("TESSAFAKE_SCRIPT", dir_ + "script");
  t_.setParameter("EncryptPDF", "true");
  EXPECT_EQ(t_.mergeMultiplePDF("a.pdf+b.pdf", dir_ + "out.pdf"), 0);
  // The list of documents is handed on as one argument with its plus signs. The recorded line is
  // compared as a whole, so an added or reordered option would fail here.
  EXPECT_EQ(Args(), (std::vector<std::string>{"f5m", "a.pdf+b.pdf", dir_ + "out.pdf", "-pagebkms", "false", "-newbkms",
                                              "false", "end"}));
  ::unlink((dir_ + "calls.log").c_str());
  t_.setParameter("EncryptMethod", "5");
  t_.setParameter("ChangesAllowed", "3");
  t_.setParameter("OwnerPwd", "own");
  t_.setParameter("DocOpenMagnification", "9");
  EXPECT_EQ(t_.splitPDF(dir_ + "in.pdf", dir_), 0);
  // ChangesAllowed 3 becomes -perms cd, and magnification 9 becomes 100. The owner password set
  // above appears in the environment instead, as the next check shows.
  EXPECT_EQ(Args(), (std::vector<std::string>{"f5s", dir_ + "in.pdf", dir_, "-openmagn", "100", "-perms", "cd", "end"}));
  EXPECT_NE(tessatest::ReadWholeFile(dir_ + "calls.log").find("env=VRIMG_OWNER=own"), std::string::npos);
}

TEST_F(BridgeLines, AHungToolkitEndsWithTheTimeLimitAndItsProcessGoes) {
  Script("stdout=started\nsleep=60\n");
  tessatest::ScopedEnv script("TESSAFAKE_SCRIPT", dir_ + "script");
  // Two seconds against a toolkit that sleeps for sixty. The verb returns 259, the same code as a
  // conversion that runs out of time, and a negative or normal page count would be wrong.
  t_.setTimeOut(2);
  EXPECT_EQ(t_.getNumPages(dir_ + "in.pdf"), 259);
  const std::string log = tessatest::ReadWholeFile(dir_ + "calls.log");
  const size_t at = log.find("pid=");
  ASSERT_NE(at, std::string::npos) << log;
  // Skips the four characters of "pid=" and reads the number behind them.
  const pid_t pid = pid_t(std::atoi(log.c_str() + at + 4));
  // Signal 0 sends nothing and just asks whether the process exists. It fails once the toolkit has
  // been ended and collected.
  EXPECT_NE(::kill(pid, 0), 0) << "the toolkit is gone";
}

TEST_F(BridgeLines, StampScriptIsWrittenExactlyAndRemovedAfterTheRun) {
  // The fifth argument is the path of the stamp script. The recording program copies it to
  // seen.vsf during the run, because the server removes the original as soon as the toolkit has
  // ended.
  Script("copy=$5 -> " + dir_ + "seen.vsf\nexit=0\n");
  tessatest::ScopedEnv script("TESSAFAKE_SCRIPT", dir_ + "script");
  t_.setParameter("StampPlaceAs", "Watermark");
  t_.setParameter("StampText", "{p}/{P} {P}");
  t_.setParameter("StampWordWrap", "false");
  t_.setParameter("StampUseCropBox", "False");
  EXPECT_EQ(t_.stampPDF(dir_ + "in.pdf", dir_ + "out.pdf"), 0);
  // In the text {p} becomes %PAGE% and {P} becomes %PAGES%, also where it occurs twice. Lines end
  // in CR and LF.
  const std::string text = "\\stamp 0\r\n\\stampname tessamark\r\n\\text %PAGE%/%PAGES% %PAGES%\r\n\\wordwrap\r\n";
  // The file is UTF-16 with the low byte first and begins with the byte order mark FF FE, so the
  // comparison is made on the bytes and not on the text.
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ + "seen.vsf"), "\xFF\xFE" + platform::text::Utf8ToUtf16LeBytes(text));
  const std::vector<std::string> args = Args();
  ASSERT_GE(args.size(), 5u);
  // args counts from 0, so args[4] is the same fifth argument that the script copied. The size is
  // checked first, since a shorter list would be read past its end.
  EXPECT_FALSE(fs::FileExists(args[4]));
}

}  // namespace
