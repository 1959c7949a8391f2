/*
 * Checks who can reach a mailslot box through real file permissions, and which folders a box
 * refuses to open in. The first test opens a box as root and forks senders that drop to an
 * unprivileged user, so the kernel's own checks decide whether a message arrives. Each sender
 * reports through its exit status, and the parent then reads the box to see whose message got in.
 * The second test prepares unfit folders and looks at the error, the log and what was left behind.
 */
#include "platform/mailslot.h"

#include "platform/fs.h"
#include "platform/log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::mailslot;

namespace {

constexpr gid_t kInstallGroup = 4242;
constexpr uid_t kNobody = 65534;

// Sends one message as the user nobody, with the installation's group as
// its group or not; true when the box took it.
bool SendAsNobody(const std::string& folder, bool inGroup) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // setuid comes last because the two calls before it need root. Clearing the supplementary
    // groups keeps any group of root's from helping the stranger.
    if (::setgroups(0, nullptr) != 0 || ::setgid(inGroup ? kInstallGroup : kNobody) != 0 ||
        ::setuid(kNobody) != 0)
      ::_exit(3);
    ::_exit(Send(folder, "alpha", "box", inGroup ? "member" : "stranger") == SendStatus::kSent ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Status 3 is kept apart from 1, a failed send, or a failed change of user would pass for the
  // refusal expected of the stranger.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "cannot become nobody";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Tests run as root. A member of the installation's group reaches a box,
// also in a folder made before boxes took the folder's group; a stranger
// does not.
TEST(Mailslot, MembersOfTheFoldersGroupCanSend) {
  ASSERT_EQ(::geteuid(), 0u) << "the test starts senders as another user";
  tessatest::TempFolder t("mailslot");
  // Others need search permission here, or both senders would already fail on the way to the box's
  // folder.
  ASSERT_EQ(::chmod(t.path().c_str(), 0711), 0);
  ASSERT_TRUE(platform::fs::ForceDirectories(t / "locks", 0711));
  for (bool madeHere : {true, false}) {
    SCOPED_TRACE(madeHere ? "new folder" : "older folder without setgid");
    const std::string folder = t / (madeHere ? "locks/new/" : "locks/old/");
    if (madeHere) {
      ASSERT_TRUE(PrepareFolder(folder));
      ASSERT_EQ(tessatest::ModeOf(platform::fs::ExcludeTrailingSlash(folder)), 02770u);
    } else {
      ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
      // The umask may have cut the mode given to mkdir; this sets exactly 0770, with no setgid
      // bit.
      ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    }
    ASSERT_EQ(::chown(folder.c_str(), 0, kInstallGroup), 0);  // the installation's group
    Box box;
    std::string error;
    ASSERT_TRUE(box.Open(folder, "alpha", "box", &error)) << error;
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "alpha@box").c_str(), &st), 0);
    // In the older folder no setgid bit hands the group down, so the box has it only if Open sets
    // it.
    EXPECT_EQ(st.st_gid, kInstallGroup);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    EXPECT_TRUE(SendAsNobody(folder, true));
    EXPECT_FALSE(SendAsNobody(folder, false));
    std::string message;
    ASSERT_EQ(box.Read(message, 5000), Box::ReadStatus::kMessage);
    EXPECT_EQ(message, "member");
    EXPECT_EQ(box.Read(message, 0), Box::ReadStatus::kNothing);
  }
}

// A folder someone else could have prepared is not used.
TEST(Mailslot, UntrustedFolderIsRefusedAndLogged) {
  tessatest::TempFolder t("mailslot");
  ASSERT_TRUE(PrepareFolder(t / "good/"));
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* why;
  } cases[] = {
      {"open", [](const std::string& p) { ::mkdir(p.c_str(), 0777); ::chmod(p.c_str(), 0777); }, "open to others"},
      {"foreign", [](const std::string& p) { ::mkdir(p.c_str(), 0770); ASSERT_EQ(::chown(p.c_str(), 4243, 0), 0); },
       "owned by user 4243"},
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink((t / "good").c_str(), p.c_str()), 0); }, "not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = t / c.name;
    c.make(folder);
    platform::log::Capture log;
    Box box;
    std::string error;
    EXPECT_FALSE(box.Open(folder + "/", "alpha", "box", &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_TRUE(log.Contains("refused"));
    EXPECT_TRUE(tessatest::FolderEntries(folder).empty());
  }
  // The good folder still opens, so the refusals above come from the folders' faults and not from
  // the setup.
  Box box;
  EXPECT_TRUE(box.Open(t / "good/", "alpha", "box"));
}
