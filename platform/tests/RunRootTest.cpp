/*
 * Checks how AdoptRunRoot turns the name a program was started by into its run root, returned as a
 * folder with a trailing slash, or as an empty string when the program belongs to none. FakeRoot
 * lays a root and a separate build folder on disk; the tests then preset the variables, call
 * AdoptRunRoot and read its effect back through Env. That effect lies in the process environment,
 * which the tests share, so the presets must be in place before the call.
 */
#include "platform/run_root.h"
#include "tests/support/TestSupport.h"

#include "platform/fs.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using tessatest::ScopedEnv;

namespace {

// An unset variable and an empty one both come back as "", so an expectation of "" holds for
// either.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A root laid out as `make run` lays it: its hive names it as the
// installation, its programs are links to files elsewhere.
struct FakeRoot {
  // An empty hivePath makes the hive name this root itself. The body may use root and build
  // because the member initializers below run before it.
  explicit FakeRoot(const std::string& hivePath = "") {
    std::filesystem::create_directories(root + "registry/HKLM");
    std::filesystem::create_directories(build);
    tessatest::WriteWholeFile(root + "registry/HKLM/hive.reg",
                              "[SOFTWARE\\Varnel\\Tessaline]\n\"Path\"=\"" + (hivePath.empty() ? root : hivePath) + "\"\n");
    tessatest::WriteWholeFile(build + "tessaline", "#!/bin/sh\n");
    ::chmod((build + "tessaline").c_str(), 0755);
    // Following this link ends in build/, so the root can be learned from the link's own place but
    // not from the file it leads to.
    std::filesystem::create_symlink(build + "tessaline", root + "tessaline");
    // A helper of the root's modules folder, as run-root links them.
    std::filesystem::create_directories(root + "modules");
    std::filesystem::create_symlink(build + "tessaline", root + "modules/vrimg");
  }
  tessatest::TempFolder folder{"runroot-"};
  // Links in the temporary folder's own path are resolved here, as the tests compare whole path
  // strings with r.root. The order of these members matters: base needs folder, and root and build
  // need base.
  std::string base = std::filesystem::canonical(folder.path()).string() + "/";
  std::string root = base + "run/";
  std::string build = base + "build/";
};

}  // namespace

TEST(RunRoot, AProgramStartedThroughTheRootsLinkTakesTheRoot) {
  struct Case {
    const char* what;
    bool hiveNamesTheRoot;
    bool registrySet;
    bool throughPath;
    const char* program;  // below the root
    bool adopted;
  } cases[] = {
      {"by its path", true, false, false, "tessaline", true},
      {"found on PATH", true, false, true, "tessaline", true},
      {"a helper of the modules folder", true, false, false, "modules/vrimg", true},
      {"a helper found on PATH", true, false, true, "modules/vrimg", true},
      {"a hive naming another folder", false, false, false, "tessaline", false},
      {"a helper of a root whose hive names another folder", false, false, false, "modules/vrimg", false},
      {"a hive already named", true, true, false, "tessaline", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Any path other than the root's own serves here; the programs and links are laid out the
    // same, so the hive's text alone makes the difference.
    FakeRoot r(c.hiveNamesTheRoot ? "" : "/opt/elsewhere/");
    ScopedEnv registry("TESSALINE_REGISTRY", c.registrySet ? std::optional<std::string>("/etc/named/") : std::nullopt);
    ScopedEnv service("TESSALINE_RUN_SERVICE", std::nullopt);
    ScopedEnv cups("CUPS_SERVER", std::nullopt);
    const std::string program = c.program;
    // Gives the folder the program's link lies in. For "tessaline" rfind finds no slash, npos + 1
    // wraps to 0 and the root itself remains; for "modules/vrimg" the slash is at 7, so the first
    // 8 characters "modules/" are added.
    const std::string folder = r.root + program.substr(0, program.rfind('/') + 1);
    ScopedEnv path("PATH", folder + ":" + Env("PATH"));
    // A shell hands over the bare name when it finds a program on PATH, so "modules/vrimg" becomes
    // "vrimg" and the folder has to be found again from PATH.
    const std::string argv0 = c.throughPath ? program.substr(program.rfind('/') + 1) : r.root + program;
    const std::string got = platform::run_root::AdoptRunRoot(argv0.c_str());
    EXPECT_EQ(got, c.adopted ? r.root : "");
    // Three outcomes: the root's registry after adoption, the preset value untouched when one was
    // named before, and otherwise still nothing.
    EXPECT_EQ(Env("TESSALINE_REGISTRY"), c.adopted ? r.root + "registry" : c.registrySet ? "/etc/named/" : "");
    EXPECT_EQ(Env("TESSALINE_RUN_SERVICE"), c.adopted ? r.root + "configs/locks/tessaboot" : "");
    EXPECT_EQ(Env("CUPS_SERVER"), "");  // no print server runs for it
  }
  // The program file's own folder is never taken for the installation, nor
  // a modules folder that lies in no root.
  FakeRoot r;
  ScopedEnv registry("TESSALINE_REGISTRY", std::nullopt);
  EXPECT_EQ(platform::run_root::AdoptRunRoot((r.build + "tessaline").c_str()), "");
  std::filesystem::create_directories(r.build + "modules");
  std::filesystem::create_symlink(r.build + "tessaline", r.build + "modules/vrimg");
  // This is a link in a folder called modules, yet build/ above it holds no
  // registry/HKLM/hive.reg, so the layout of the link alone is not enough.
  EXPECT_EQ(platform::run_root::AdoptRunRoot((r.build + "modules/vrimg").c_str()), "");
  EXPECT_EQ(Env("TESSALINE_REGISTRY"), "");
}

TEST(RunRoot, TheRootsPrintServerIsTakenWhileItRunsAndSetVariablesStay) {
  FakeRoot r;
  std::filesystem::create_directories(r.root + "cups");
  const std::string socketPath = r.root + "cups/cups.sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminating zero into the fixed array.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding creates the socket file at this path. The descriptor stays open until the end of the
  // test, so the socket has an owner during both blocks.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  {
    ScopedEnv registry("TESSALINE_REGISTRY", std::nullopt);
    ScopedEnv service("TESSALINE_RUN_SERVICE", std::nullopt);
    ScopedEnv cups("CUPS_SERVER", std::nullopt);
    EXPECT_EQ(platform::run_root::AdoptRunRoot((r.root + "tessaline").c_str()), r.root);
    EXPECT_EQ(Env("CUPS_SERVER"), socketPath);
  }
  {
    ScopedEnv registry("TESSALINE_REGISTRY", std::nullopt);
    // A preset service or print server does not prevent adoption, unlike a preset
    // TESSALINE_REGISTRY in the test above; the two values are merely kept.
    ScopedEnv service("TESSALINE_RUN_SERVICE", "/other/tessaboot");
    ScopedEnv cups("CUPS_SERVER", "/other/cups.sock");
    EXPECT_EQ(platform::run_root::AdoptRunRoot((r.root + "tessaline").c_str()), r.root);
    EXPECT_EQ(Env("TESSALINE_RUN_SERVICE"), "/other/tessaboot");
    EXPECT_EQ(Env("CUPS_SERVER"), "/other/cups.sock");
  }
  ::close(fd);
}
