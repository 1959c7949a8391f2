/*
 * Checks how messengers under different computer names exchange lines and presence notices through
 * mail slots in a shared folder, and how they treat errors and odd input. For a second computer
 * the test program starts itself again, and environment variables tell that child which part to
 * play. Callbacks store what arrives in a Recorder, and the tests wait on its condition variable
 * instead of sleeping. Folder and computer name are set through global functions, so the fixture
 * sets them before each test and resets them afterwards.
 */
#include "converter/config/Messenger.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

using namespace config;

namespace {

// What a messenger reported, collected from whatever thread fired it.
struct Recorder {
  // Held by the callbacks while they change the lists below, and by WaitFor while it evaluates its
  // condition.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> lines;  // "origin|line"
  std::vector<std::string> errors;
  TMessengerLines users;

  // Has to run before the messenger is activated or sends, or early lines and errors would be
  // missed.
  void Attach(TMessenger& messenger) {
    messenger.OnNewLine() = [this](TMainMessenger&, const std::string& origin, const std::string&,
                                   const std::string& line) {
      std::lock_guard<std::mutex> lock(m);
      lines.push_back(origin + "|" + line);
      cv.notify_all();
    };
    messenger.OnUserListChange() = [this](TMainMessenger&, const TMessengerLines& list) {
      std::lock_guard<std::mutex> lock(m);
      // Each report carries the complete list and replaces the former one, so an empty list means
      // that nobody else is known any more.
      users = list;
      cv.notify_all();
    };
    messenger.OnError() = [this](TMainMessenger&, const std::string& text) {
      std::lock_guard<std::mutex> lock(m);
      // Unlike the other two callbacks this one wakes no waiter, so WaitFor is not suited to
      // waiting for an error.
      errors.push_back(text);
    };
  }
  // Bounded wait for a condition; the bound only keeps a broken test from hanging.
  template <class Pred>
  bool WaitFor(Pred pred) {
    // The condition is tested before any waiting, so an event that came earlier is not lost. It
    // runs with the mutex held and must not lock it again. False means the time ran out.
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), pred);
  }
};

// Peer mode: this test program, started again, acts as another computer.
TEST(MessengerPeer, Run) {
  const char* folder = std::getenv("RUNNERS_PEER_FOLDER");
  const char* computer = std::getenv("RUNNERS_PEER_COMPUTER");
  // In an ordinary run the variables are not set and this test skips itself.
  if (!folder || !computer) GTEST_SKIP() << "peer mode only";
  if (std::getenv("RUNNERS_PEER_NOBODY")) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    ASSERT_EQ(::setgid(65534), 0);
    ASSERT_EQ(::setuid(65534), 0);
  }
  SetMessengerFolder(folder);
  SetMessengerComputerName(computer);
  TMessenger messenger;
  Recorder rec;
  rec.Attach(messenger);
  // This mode never activates the messenger, so it has no box and cannot receive. It leaves by a
  // plain return, and the exit code is then the test framework's own.
  if (std::getenv("RUNNERS_PEER_SEND_ONLY")) {
    // The message must reach the box; whether it is read is the box's call.
    messenger.SendLine("alpha", std::string("from ") + computer);
    EXPECT_TRUE(rec.errors.empty());
    return;
  }
  messenger.Activate();
  // Waiting until alpha is listed makes sure both sides know each other before the first line is
  // sent.
  ASSERT_TRUE(rec.WaitFor([&] { return !rec.users.empty(); }));
  EXPECT_EQ(rec.users, TMessengerLines{"alpha"});
  messenger.SendLine("alpha", std::string("hello from ") + computer);
  ASSERT_TRUE(rec.WaitFor([&] { return !rec.lines.empty(); }));
  EXPECT_EQ(rec.lines.front(), "alpha|bye");
  messenger.Deactivate();
  // 42 proves that the whole conversation took place. A plain 0 would not, since a skipped test
  // ends with 0 too.
  platform::process::ExitWithResult(::testing::Test::HasFailure() ? 1 : 42);
}

class Messengers : public ::testing::Test {
protected:
  void SetUp() override {
    SetMessengerFolder(folder_);
    SetMessengerComputerName("alpha");
  }
  void TearDown() override {
    SetMessengerFolder("");
    SetMessengerComputerName("");
  }
  platform::process::Child StartPeer(const std::string& computer, std::vector<std::string> env = {}) {
    platform::process::StartOptions start;
    // The list was taken by value, so the caller's extra variables stay as they are while folder
    // and name are added.
    env.push_back("RUNNERS_PEER_FOLDER=" + folder_);
    env.push_back("RUNNERS_PEER_COMPUTER=" + computer);
    start.extraEnvironment = env;
    return platform::process::Start({"/proc/self/exe", "--gtest_filter=MessengerPeer.Run"}, start);
  }
  // Must stay declared before folder_, whose initializer uses it.
  platform::ids::TempDir dir_{"messenger"};
  // The trailing slash is needed, because a box file's path is made by appending its name
  // directly.
  std::string folder_ = dir_ / "configs/locks/mailslot/";
};

TEST_F(Messengers, TwoComputersTalkAndKnowEachOther) {
  TMessenger messenger;
  Recorder rec;
  rec.Attach(messenger);
  messenger.SetBoxName("SignalBox");
  // The box is open before the peer starts, so the peer finds someone to greet.
  messenger.Activate();
  ASSERT_TRUE(messenger.Active());
  EXPECT_EQ(messenger.Computer(), "alpha");

  auto peer = StartPeer("beta");
  ASSERT_TRUE(rec.WaitFor([&] { return rec.users == TMessengerLines{"beta"}; }));
  ASSERT_TRUE(rec.WaitFor([&] { return !rec.lines.empty(); }));
  EXPECT_EQ(rec.lines.front(), "beta|hello from beta");
  // This answer releases the peer from its wait; only then does it deactivate and say farewell.
  messenger.SendLine("beta", "bye");
  // The peer's farewell empties the list again.
  ASSERT_TRUE(rec.WaitFor([&] { return rec.users.empty(); }));
  platform::process::WaitOptions wait;
  wait.timeLimitSeconds = 60;
  EXPECT_EQ(peer.Wait(wait).code, 42);
  messenger.Deactivate();
  EXPECT_TRUE(rec.errors.empty());
}

TEST_F(Messengers, PeerOfAnotherUserOutsideTheGroupIsIgnored) {
  // Only root can change to another user, which the first peer has to do.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a peer as nobody";
  TMessenger messenger;
  Recorder rec;
  rec.Attach(messenger);
  messenger.Activate();
  ASSERT_TRUE(messenger.Active());
  // Opened up so that nobody can reach the box at all.
  for (std::string path = folder_; path.size() > 1 && path != "/tmp/";
       path = platform::fs::ExtractFilePath(platform::fs::ExcludeTrailingSlash(path)))
    ::chmod(path.c_str(), 0777);
  ::chmod((folder_ + "alpha@signalbox").c_str(), 0666);

  // This peer finishes before the next one starts, and exit code 0 shows that its send raised no
  // error. A missing line is then the receiver's doing.
  auto stranger = StartPeer("gamma", {"RUNNERS_PEER_NOBODY=1", "RUNNERS_PEER_SEND_ONLY=1"});
  platform::process::WaitOptions wait;
  wait.timeLimitSeconds = 60;
  EXPECT_EQ(stranger.Wait(wait).code, 0);
  auto friendly = StartPeer("delta", {"RUNNERS_PEER_SEND_ONLY=1"});
  EXPECT_EQ(friendly.Wait(wait).code, 0);
  ASSERT_TRUE(rec.WaitFor([&] { return !rec.lines.empty(); }));
  // The friendly line was sent later and has arrived, so the stranger's line was dropped and is
  // not merely late.
  EXPECT_EQ(rec.lines, std::vector<std::string>{"delta|from delta"});
}

TEST_F(Messengers, ErrorTexts) {
  TMessenger messenger;
  Recorder rec;
  rec.Attach(messenger);
  // Six calls follow on this messenger, but just four errors are expected: the send to "*" and the
  // first Activate add none. The order of the calls is the order of the expected texts.
  messenger.SetBoxName("VarnelTessalinetessaboot");
  messenger.SendLine(".", "nobody reads this");
  messenger.SendLine("*", "refused without a word");
  messenger.SendLine("otherhost", "no such computer here");
  messenger.Deactivate();
  messenger.Activate();
  messenger.Activate();
  TMessenger second;
  Recorder rec2;
  rec2.Attach(second);
  second.SetBoxName("varneltessalineTESSABOOT");  // names ignore case
  second.Activate();
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(rec.errors, (std::vector<std::string>{"Could not Open a Remote Mail Slot",
                                                  "Could not Open a Remote Mail Slot",
                                                  "Cannot Deactivate an Inactive TMessenger Component",
                                                  "You tried to Activate an active TMessenger component"}));
  EXPECT_EQ(rec2.errors, std::vector<std::string>{"Could not Create Mail Slot"});
  // The first box still works.
  second.SendLine(".", "still here");
  ASSERT_TRUE(rec.WaitFor([&] { return !rec.lines.empty(); }));
  EXPECT_EQ(rec.lines.front(), "alpha|still here");
}

TEST_F(Messengers, WireFormatEdges) {
  TMessenger messenger;
  Recorder rec;
  rec.Attach(messenger);
  messenger.Activate();
  namespace ms = platform::mailslot;
  // Puts a message into the slot as it stands, past the formatting in SendLine. A full message has
  // five lines: kind, time, sender, text and end mark.
  auto raw = [&](const std::string& text) {
    ASSERT_EQ(ms::Send(folder_, "alpha", "SignalBox", text), ms::SendStatus::kSent);
  };
  raw("LINE_MSG\r\n10:00:00 AM\r\nbeta\r\nfirst\r\nEND_MESSAGE\r\n");
  // Only kind and time are replaced here. Sender and text remain from the message before, so
  // "beta|first" is reported a second time.
  raw("LINE_MSG\r\nshort\r\n");  // keeps the head of the previous message
  raw("COMMAND_MSG\r\nt\r\nalpha\r\nONLINE_NOTIFY\r\nEND_MESSAGE\r\n");  // from ourselves
  raw("COMMAND_MSG\r\nt\r\nbeta\r\nOFFLINE_NOTIFY\r\nEND_MESSAGE\r\n");  // not listed: no change
  raw("OTHER_MSG\r\nt\r\nbeta\r\nignored\r\nEND_MESSAGE\r\n");
  // The text's own line break ends the text field for the receiver, so only the part before it is
  // reported.
  messenger.SendLine(".", "caf\xc3\xa9\r\nsecond line lost");
  // Serves as an end marker: once this fourth line is in, the messages before it have been dealt
  // with and the user list can be checked.
  raw("LINE_MSG\r\nt\r\nbeta\r\nlast\r\nEND_MESSAGE\r\n");
  ASSERT_TRUE(rec.WaitFor([&] { return rec.lines.size() >= 4; }));
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"beta|first", "beta|first", "alpha|caf\xc3\xa9", "beta|last"}));
  EXPECT_TRUE(rec.users.empty());
  // One byte over the limit is refused outright rather than cut.
  EXPECT_EQ(ms::Send(folder_, "alpha", "SignalBox", std::string(ms::kMaxMessage + 1, 'x')),
            ms::SendStatus::kTooLarge);
  // The computer name becomes part of a file name in the folder, so a name with a path in it is
  // rejected.
  EXPECT_EQ(ms::Send(folder_, "../alpha", "SignalBox", "x"), ms::SendStatus::kInvalidName);
}

// Names and texts travel whole: the lines are UTF-8 on the wire, and a
// line an outside program wrote in its code page still reads.
TEST_F(Messengers, LinesTravelAsUtf8AndCodePageLinesStillRead) {
  TMessenger messenger;
  Recorder rec;
  rec.Attach(messenger);
  messenger.Activate();
  const std::string name = "#updatelog1# Start converting: /in/\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9.txt";
  messenger.SendLine(".", name);
  namespace ms = platform::mailslot;
  // E9 followed by a space is not valid UTF-8, so the line is read as code page text: E9 becomes
  // an e-acute and 80 the euro sign.
  ASSERT_EQ(ms::Send(folder_, "alpha", "SignalBox", "LINE_MSG\r\nt\r\nbeta\r\ncaf\xE9 \x80\r\nEND_MESSAGE\r\n"),
            ms::SendStatus::kSent);
  ASSERT_TRUE(rec.WaitFor([&] { return rec.lines.size() >= 2; }));
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"alpha|" + name, "beta|caf\xC3\xA9 \xE2\x82\xAC"}));
  // Frees the box name. A box can have only one owner, and the test is about to open the same one
  // itself.
  messenger.Deactivate();

  // What the box receives is the text's own bytes.
  ms::Box box;
  ASSERT_TRUE(box.Open(folder_, "alpha", "SignalBox"));
  TMessenger sender;
  sender.SendLine(".", name);
  std::string wire;
  ASSERT_EQ(box.Read(wire, int(tessatest::Scaled(std::chrono::seconds(30)).count())), ms::Box::ReadStatus::kMessage);
  // Checks from the text onwards only, as the time line before it differs from run to run.
  EXPECT_NE(wire.find("\r\n" + name + "\r\nEND_MESSAGE\r\n"), std::string::npos) << wire;
}

TEST(LongTime, RegionalFormat) {
  std::tm tm{};
  // Years count from 1900 and months from 0, so this is 2 January 2024.
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 15;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  // Lets mktime decide about daylight saving. The time is built as local time and formatted as
  // local time, so the result does not depend on the zone.
  tm.tm_isdst = -1;
  const auto moment = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  // 15 - 12 = 3: the hour has no leading zero, while minutes and seconds keep two digits.
  EXPECT_EQ(FormatLongTime(moment), "3:04:05 PM");
}

}  // namespace
