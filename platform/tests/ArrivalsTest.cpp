#include "platform/arrivals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/fs.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::arrivals::FolderArrivals;
using namespace std::chrono_literals;

// A wait that no arrival ends runs into its timeout; these are short, as
// they only have to outlast the kernel's delivery of a notice.
constexpr auto kQuiet = 300ms;
// A wait that an arrival ends long before this.
constexpr auto kLong = 60s;

TEST(Arrivals, FilesWrittenMovedOrCreatedInAWatchedFolderWakeTheWaiter) {
  tessatest::TempFolder t("arrivals");
  const std::string in = t / "IN";
  const std::string other = t / "other";
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(other);
  FolderArrivals arrivals;
  arrivals.Watch({in + "/", in, other});
  EXPECT_EQ(arrivals.Watched(), 2u);
  arrivals.Watch({in + "/"});
  EXPECT_EQ(arrivals.Watched(), 1u);
  EXPECT_FALSE(arrivals.WaitFor(kQuiet));

  // Written in place.
  std::ofstream(in + "/a.pdf") << "a";
  EXPECT_TRUE(arrivals.WaitFor(kLong));
  // A burst is one wake.
  for (int i = 0; i < 20; ++i) std::ofstream(in + "/b" + std::to_string(i) + ".pdf") << "b";
  EXPECT_TRUE(arrivals.WaitFor(kLong));
  EXPECT_FALSE(arrivals.WaitFor(kQuiet));
  // Moved in, and a new folder.
  std::ofstream(t / "c.pdf") << "c";
  std::filesystem::rename(t / "c.pdf", in + "/c.pdf");
  EXPECT_TRUE(arrivals.WaitFor(kLong));
  std::filesystem::create_directory(in + "/sub");
  EXPECT_TRUE(arrivals.WaitFor(kLong));

  // Not arrivals: a folder no longer watched, an atomic file's temporary
  // name, a removal.
  std::ofstream(other + "/d.pdf") << "d";
  platform::fs::AtomicFile tmp(in + "/e.pdf");
  ASSERT_TRUE(tmp.Open());
  ASSERT_TRUE(tmp.Write("e"));
  std::filesystem::remove(in + "/a.pdf");
  EXPECT_FALSE(arrivals.WaitFor(kQuiet));
  ASSERT_TRUE(tmp.Commit());
  EXPECT_TRUE(arrivals.WaitFor(kLong));
}

// A file renamed into the folder is marked as published whole until its
// name is created or written there again.
TEST(Arrivals, RenamedInFilesAreMarkedUntilWrittenInPlace) {
  tessatest::TempFolder t("arrivals");
  const std::string in = t / "IN";
  std::filesystem::create_directories(in);
  FolderArrivals arrivals;
  arrivals.Watch({in});
  const std::string a = in + "/a.ps", b = in + "/b.ps", c = in + "/c.ps";

  std::ofstream(t / "a.tmp") << "a";
  std::filesystem::rename(t / "a.tmp", a);
  std::ofstream(b) << "b";  // written in place
  platform::fs::AtomicFile atomic(c);
  ASSERT_TRUE(atomic.Open());
  ASSERT_TRUE(atomic.Write("c"));
  ASSERT_TRUE(atomic.Commit());
  arrivals.Collect();
  EXPECT_TRUE(arrivals.MovedIn(a));
  EXPECT_FALSE(arrivals.MovedIn(b));
  EXPECT_TRUE(arrivals.MovedIn(c));
  // The notices read here no longer wake a waiter.
  EXPECT_FALSE(arrivals.WaitFor(kQuiet));

  // Appended to after the rename: it may grow again.
  std::ofstream(a, std::ios::app) << "more";
  arrivals.Collect();
  EXPECT_FALSE(arrivals.MovedIn(a));
  // Gone and made again in place under the same name.
  std::filesystem::remove(c);
  std::ofstream(c) << "other";
  EXPECT_TRUE(arrivals.WaitFor(kLong));
  EXPECT_FALSE(arrivals.MovedIn(c));

  std::ofstream(t / "b.tmp") << "b2";
  std::filesystem::rename(t / "b.tmp", b);
  EXPECT_TRUE(arrivals.WaitFor(kLong));
  EXPECT_TRUE(arrivals.MovedIn(b));
  arrivals.Forget(b);
  EXPECT_FALSE(arrivals.MovedIn(b));
}

TEST(Arrivals, InterruptEndsTheWaitAndAFolderThatGoesIsDropped) {
  tessatest::TempFolder t("arrivals");
  const std::string in = t / "IN";
  std::filesystem::create_directories(in);
  FolderArrivals arrivals;
  arrivals.Watch({in, t / "missing"});
  EXPECT_EQ(arrivals.Watched(), 1u);

  std::thread other([&] {
    std::this_thread::sleep_for(50ms);
    arrivals.Interrupt();
  });
  EXPECT_FALSE(arrivals.WaitFor(kLong));
  other.join();
  arrivals.Interrupt();  // before the wait: the wait ends at once
  EXPECT_FALSE(arrivals.WaitFor(kLong));

  std::filesystem::remove(in);
  EXPECT_FALSE(arrivals.WaitFor(kQuiet));
  EXPECT_EQ(arrivals.Watched(), 0u);
}

}  // namespace
