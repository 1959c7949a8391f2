// The archive kinds: documents of ZIP and RAR archives arrive in the input
// folder with ticket copies; hostile archives fail whole and write nothing.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/kernel/Kernel.h"
#include "converter/pipeline/ArchiveThread.h"
#include "tests/support/InstallRoot.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = platform::fs;

// Builds real archives in an input folder, runs each through an unpacking thread and compares the
// names left behind with an exact set. In the fixture tests the path is the same: an archive and
// perhaps its ticket are written, Unpack copies the archive to a fresh work folder and waits for
// the thread, then Tree and Body read the input folder back. Some tests call the unpacker directly
// to see its reason or file list. The nesting tests run one job's output as the next job's input,
// so each depends on the tickets the run before it wrote. The last test drives a whole running
// converter instead.
class ArchiveRun : public pipeline_test::PipelineInstallation {
protected:
  // A running converter files its jobs (a stopped one returns them to their folder).
  void SetUp() override {
    // The base stands first here and comes down last in TearDown, so the started flag is set only
    // while the installation exists.
    PipelineInstallation::SetUp();
    kernel::SetConverterStarted(true);
  }
  void TearDown() override {
    kernel::SetConverterStarted(false);
    PipelineInstallation::TearDown();
  }
  // Writes an archive into the input folder with the test's own writer.
  std::string Archive(const std::string& name, std::vector<std::string> args) {
    // The slash binds tighter than the plus, so the name is appended as text to the input folder's
    // path.
    const std::string path = dir_ / "in/" + name;
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(TESSA_SOURCE_DIR) + "/converter/pipeline/tests/data/make_archive.py"};
    // The mode goes before the path and the rest after it: {"zip", "a.txt", "first"} runs the
    // script with zip <path> a.txt first. The list must not be empty, since its first element is
    // read unchecked.
    argv.push_back(args[0]);
    argv.push_back(path);
    argv.insert(argv.end(), args.begin() + 1, args.end());
    int status = 0;
    const std::string out = pipeline_test::Judge(argv, &status);
    // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions that
    // return void.
    EXPECT_EQ(status, 0) << out;
    return path;
  }
  std::string Ticket(const std::string& archive) {
    // A ticket is found by name alone: pack.zip has pack.zip.$$$ beside it.
    const std::string ticket = archive + ".$$$";
    // The unnamed stream closes at the end of this statement, so the ticket is fully written
    // before a job can read it.
    std::ofstream(ticket) << "[Ticket]\nJobType=PDF\n";
    return ticket;
  }
  // Runs the archive's job as the dispatcher would start it; its result.
  int32_t Unpack(const std::string& kind, const std::string& archive, const std::string& password = "") {
    // The counter gives each call its own folder (work/1/, work/2/ and so on), so a test that
    // unpacks several archives never meets the leavings of an earlier run.
    const std::string work = dir_ / ("work/" + std::to_string(++runs_) + "/");
    EXPECT_TRUE(fs::ForceDirectories(work, 0700));
    auto job = Job("PDF", archive);
    // The job reads a copy in its work folder while the archive still lies in the input folder.
    // That is why tests can check what becomes of the archive itself: gone after success, in the
    // error folder after failure.
    job.DocumentFile = work + fs::ExtractFileName(archive);
    EXPECT_TRUE(fs::CopyFile(archive, job.DocumentFile));
    job.WorkFolder = work;
    job.InputFolder = dir_ / "in/";
    job.ZipPassword = password;
    std::shared_ptr<pipeline::TArchiveThread> thread;
    // Any kind but "ZIP" gets the RAR thread, and the same text is looked up as the parser's name
    // below, so callers pass "WINRAR" and not "RAR".
    if (kind == "ZIP") thread = std::make_shared<pipeline::TZipThread>(job);
    else thread = std::make_shared<pipeline::TWinRarThread>(job);
    kernel::StartParserThread(thread, config::ParserId(kind));
    // The result is read only after the wait, and the local shared pointer keeps the thread object
    // alive for that read.
    EXPECT_TRUE(kernel::WaitForJobThreads(std::chrono::seconds(120)));
    return thread->ResultCode.load();
  }
  // Every name below the folder, relative, folders with a trailing "/".
  std::set<std::string> Tree(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      std::string rel = e.path().lexically_relative(folder);
      // A link to a folder is listed without the slash, and the iterator does not follow it by
      // default, so a link shows as "sub" and never as the files behind it.
      names.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
    }
    return names;
  }
  std::string Body(const std::string& rel) const { return tessatest::ReadWholeFile(dir_ / "in/" + rel); }
  int runs_ = 0;
};

// The last password of a row locks the archive; the first is handed to the job and the second is
// published in the settings. In the third row the job's own password is empty, so success there
// proves that the settings' password is used instead.
TEST_F(ArchiveRun, ZipDocumentsArriveWithTicketCopies) {
  struct Case {
    const char* label;
    std::string ticketPassword, mainPassword, zipPassword;
  } cases[] = {
      {"plain", "", "", ""},
      {"ticket password", "t-secret", "", "t-secret"},
      {"[Main] password", "", "m-secret", "m-secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The tree is compared whole, so a file left by the case before would fail this one.
    std::filesystem::remove_all(dir_ / "in");
    ASSERT_TRUE(fs::ForceDirectories(dir_ / "in"));
    // A fresh record for each case keeps an earlier row's password from carrying over.
    config::ProgramSettingsRec s;
    s.ZipPassword = c.mainPassword;
    config::PublishSettings(s);
    std::string archive;
    if (c.zipPassword.empty()) {
      // The arguments are pairs of entry name and content. The "empty/" entry has no counterpart
      // in the expected tree: a folder that holds no document is not created.
      archive = Archive("pack.zip", {"zip", "a.txt", "first", "sub/deeper/b.txt", "second", "empty/", ""});
    } else {
      // Debian's zip writes the protected kind; its sources come from a folder of their own.
      ASSERT_TRUE(fs::ForceDirectories(dir_ / "src/sub/deeper"));
      std::ofstream(dir_ / "src/a.txt") << "first";
      std::ofstream(dir_ / "src/sub/deeper/b.txt") << "second";
      archive = dir_ / "in/pack.zip";
      tessatest::RunOptions inSources;
      // Running inside the source folder makes the entry names relative, a.txt and
      // sub/deeper/b.txt, the same as in the unprotected archive.
      inSources.workFolder = dir_ / "src";
      const tessatest::RunResult r =
          tessatest::Run({"/usr/bin/zip", "-q", "-r", "-P", c.zipPassword, archive, "a.txt", "sub"}, inSources);
      ASSERT_TRUE(r.exited && r.code == 0) << r.output;
    }
    Ticket(archive);
    EXPECT_EQ(Unpack("ZIP", archive, c.ticketPassword), 0);
    // The archive and its ticket are gone; each document sits beside its ticket copy.
    EXPECT_EQ(Tree(dir_ / "in"), (std::set<std::string>{"a.txt", "a.txt.$$$", "sub/", "sub/deeper/",
                                                          "sub/deeper/b.txt", "sub/deeper/b.txt.$$$"}));
    EXPECT_EQ(Body("a.txt"), "first");
    EXPECT_EQ(Body("sub/deeper/b.txt"), "second");
    EXPECT_EQ(Body("a.txt.$$$"), "[Ticket]\nJobType=PDF\n");
  }
}

// A name counts as taken when either the document or its ticket exists. Were b.txt placed under
// its own name, it would be converted by the TIFF ticket already lying there for another document.
TEST_F(ArchiveRun, AnEntryNamedLikeADocumentWaitingInTheFolderTakesAFreeName) {
  // "a.txt" waits (or runs) in the folder with its ticket; "b.txt" has only a ticket so far.
  std::ofstream(dir_ / "in/a.txt") << "waiting";
  std::ofstream(dir_ / "in/a.txt.$$$") << "[Ticket]\nJobType=TIFF\n";
  std::ofstream(dir_ / "in/b.txt.$$$") << "[Ticket]\nJobType=TIFF\n";
  const std::string archive = Archive("pack.zip", {"zip", "a.txt", "from the archive", "b.txt", "b too"});
  EXPECT_EQ(Unpack("ZIP", archive), 0);
  // The archive had no ticket here, so the two new documents have none either.
  EXPECT_EQ(Tree(dir_ / "in"), (std::set<std::string>{"a.txt", "a.txt.$$$", "a (2).txt", "b.txt.$$$", "b (2).txt"}));
  EXPECT_EQ(Body("a.txt"), "waiting");
  EXPECT_EQ(Body("a.txt.$$$"), "[Ticket]\nJobType=TIFF\n");
  EXPECT_EQ(Body("a (2).txt"), "from the archive");
  EXPECT_EQ(Body("b (2).txt"), "b too");
}

// Unlike the ZIP case, the folder part of an entry is dropped: sub/b.txt arrives as b.txt at the
// top, with its own ticket copy.
TEST_F(ArchiveRun, StoreOnlyRarUnpacksFlat) {
  const std::string archive = Archive("pack.rar", {"rar", "a.txt", "first", "sub/b.txt", "second"});
  Ticket(archive);
  EXPECT_EQ(Unpack("WINRAR", archive), 0);
  EXPECT_EQ(Tree(dir_ / "in"), (std::set<std::string>{"a.txt", "a.txt.$$$", "b.txt", "b.txt.$$$"}));
  EXPECT_EQ(Body("b.txt"), "second");
}

// Several rows begin with a harmless good.txt, so they also show that one refused entry keeps the
// acceptable ones from being placed.
TEST_F(ArchiveRun, HostileOrUnreadableArchivesFailWholeAndWriteNothing) {
  const std::string outside = dir_ / "outside";
  struct Case {
    const char* label;
    const char* kind;
    std::vector<std::string> args;
    std::string password;
    const char* reason;  // what the refusal names
  } cases[] = {
      {"parent folder", "ZIP", {"zip", "good.txt", "x", "../x", "escaped"}, "", "leaving its folder"},
      {"deeper parent", "ZIP", {"zip", "good.txt", "x", "sub/../../outside/x", "escaped"}, "", "leaving its folder"},
      {"absolute name", "ZIP", {"zip", "good.txt", "x", outside + "/x", "escaped"}, "", "absolute"},
      {"symbolic link", "ZIP", {"symlink", "link", outside}, "", "link entry"},
      {"ticket inside", "ZIP", {"zip", "good.txt", "x", "other.pdf.$$$", "[Ticket]"}, "", "ticket"},
      {"1 GiB of zeros", "ZIP", {"zeros", "zeros.bin", "1024"}, "", "too large"},
      {"100,000 entries", "ZIP", {"many", "100000"}, "", "entries"},
      {"not an archive", "ZIP", {"rar", "good.txt", "x"}, "", "not a readable archive"},
      {"encrypted RAR", "WINRAR", {"rar-locked", "good.txt", "x"}, "any", "encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir_ / "in");
    std::filesystem::remove_all(outside);
    ASSERT_TRUE(fs::ForceDirectories(dir_ / "in"));
    ASSERT_TRUE(fs::ForceDirectories(outside));
    // The kind is a char pointer, so it is wrapped in a string to compare text and not addresses.
    // The "not an archive" row thereby puts RAR data into a file named bad.zip.
    const std::string archive = Archive(std::string("bad.") + (c.kind == std::string("ZIP") ? "zip" : "rar"), c.args);
    Ticket(archive);
    // The refusal names its cause, and nothing stays staged.
    pipeline::UnpackRequest request;
    request.archive = archive;
    request.password = c.password;
    request.rar = c.kind == std::string("WINRAR");
    request.staging = dir_ / "stage";
    std::filesystem::remove_all(request.staging);
    ASSERT_TRUE(fs::ForceDirectories(request.staging));
    // The direct call comes before the job because only it returns the reason, and because the
    // failing job moves the archive out of the input folder.
    const pipeline::UnpackResult direct = pipeline::UnpackArchive(request);
    EXPECT_EQ(direct.code, -1);
    EXPECT_NE(direct.why.find(c.reason), std::string::npos) << direct.why;
    EXPECT_TRUE(direct.files.empty());
    EXPECT_EQ(Unpack(c.kind, archive, c.password), -1);
    // The failed archive stays whole for the error folder; nothing of it entered any folder.
    EXPECT_TRUE(Tree(outside).empty());
    const std::set<std::string> left = Tree(dir_ / "in");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It lets the archive's own ticket, such as bad.zip.$$$, stay behind.
    for (const std::string& name : left) EXPECT_TRUE(name.rfind("bad.", 0) == 0) << name;
    EXPECT_TRUE(fs::FileExists(dir_ / "err/" + fs::ExtractFileName(archive)));
  }
}

// The input folder's "sub" is a link leading outside. The entry a.txt is placed first, then
// sub/b.txt meets the link, so the test covers undoing work already done as well as refusing to
// write through the link.
TEST_F(ArchiveRun, ALinkInTheInputFolderStopsPlacementAndWhatWasPlacedGoes) {
  ASSERT_TRUE(fs::ForceDirectories(dir_ / "outside"));
  ASSERT_EQ(::symlink((dir_ / "outside").c_str(), (dir_ / "in/sub").c_str()), 0);
  const std::string archive = Archive("pack.zip", {"zip", "a.txt", "first", "sub/b.txt", "second"});
  Ticket(archive);
  EXPECT_EQ(Unpack("ZIP", archive), -1);
  EXPECT_TRUE(Tree(dir_ / "outside").empty());
  // The first document and its ticket copy, placed before the link was met, are gone again.
  EXPECT_EQ(Tree(dir_ / "in"), (std::set<std::string>{"pack.zip.$$$", "sub"}));
}

TEST_F(ArchiveRun, TheTimeLimitEndsUnpackingWith259) {
  pipeline::UnpackRequest request;
  request.archive = Archive("pack.zip", {"zip", "a.txt", "first"});
  request.staging = dir_ / "stage";
  ASSERT_TRUE(fs::ForceDirectories(request.staging));
  // A callback that refuses from the start acts as a limit already passed, so the test needs no
  // real waiting.
  request.keepGoing = [] { return false; };
  const pipeline::UnpackResult r = pipeline::UnpackArchive(request);
  // The code differs from the -1 of a refused archive, so a caller can tell the two apart.
  EXPECT_EQ(r.code, 259);
  EXPECT_TRUE(r.files.empty());
}

TEST_F(ArchiveRun, WrongPasswordFailsAndPlacesNothing) {
  ASSERT_TRUE(fs::ForceDirectories(dir_ / "src"));
  std::ofstream(dir_ / "src/a.txt") << "first";
  const std::string archive = dir_ / "in/locked.zip";
  // The -j option drops the folder part, so the entry is plain a.txt, the name looked for after
  // each run.
  const tessatest::RunResult r =
      tessatest::Run({"/usr/bin/zip", "-q", "-j", "-P", "right", archive, dir_ / "src/a.txt"});
  ASSERT_TRUE(r.exited && r.code == 0) << r.output;
  for (const std::string password : {"", "wrong"}) {
    SCOPED_TRACE(password);
    ASSERT_TRUE(fs::CopyFile(dir_ / "src/a.txt", dir_ / "in/keep.txt"));
    // The first round's failure moves the archive to the error folder; the second round copies it
    // back from there before trying again.
    ASSERT_TRUE(fs::FileExists(archive) || fs::CopyFile(dir_ / "err/locked.zip", archive));
    EXPECT_EQ(Unpack("ZIP", archive, password), -1);
    EXPECT_FALSE(fs::FileExists(dir_ / "in/a.txt"));
  }
}

}  // namespace

namespace {

// Builds nested ZIP archives with Python's zipfile.
const char kNested[] = R"PY(
import io, sys, zipfile
kind, out = sys.argv[1], sys.argv[2]
def pack(entries):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, body in entries:
            z.writestr(name, body)
    return data.getvalue()
if kind == "bombs":
    # Ten archives of 60 MiB of zeros each, packed once more.
    inner = pack([("zeros.bin", bytes(60 << 20))])
    body = pack([("inner%d.zip" % i, inner) for i in range(10)])
else:
    # A chain: level0.zip holds level1.zip ... the last holds a document.
    body = pack([("deep.txt", b"deepest")])
    for level in range(int(kind) - 1, 0, -1):
        body = pack([("level%d.zip" % level, body)])
open(out, "wb").write(body)
)PY";

}  // namespace

// Archives unpacked out of archives share what the outer one had left: ten
// small archives of 60 MiB each never unpack past the outer allowance.
TEST_F(ArchiveRun, NestedArchivesCountAgainstTheOuterAllowance) {
  const std::string outer = dir_ / "in/outer.zip";
  const auto made = tessatest::Run({"/usr/bin/python3", "-c", kNested, "bombs", outer});
  ASSERT_EQ(made.code, 0) << made.output;
  // The ten inner archives hold 600 MiB of zeros between them, yet packing them a second time
  // brings the outer one below 65,536 bytes. The file's size therefore says nothing about what it
  // unpacks to.
  EXPECT_LT(std::filesystem::file_size(outer), 64u << 10);
  EXPECT_EQ(Unpack("ZIP", outer), 0);
  uint64_t total = 0;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const std::string inner = dir_ / ("in/inner" + std::to_string(i) + ".zip");
    // The outer archive had no ticket, yet each inner archive must have one, because the ticket is
    // what carries the depth and the remaining allowance to the next job.
    ASSERT_TRUE(std::filesystem::exists(inner + ".$$$"));
    const auto carried = pipeline::ReadCarriedAllowance(inner + ".$$$");
    EXPECT_EQ(carried.depth, 1);
    // Each inner archive may get at most a tenth of 64 MiB, 6,710,886 bytes, while its zeros.bin
    // needs 60 MiB. That is why the unpacking below has to fail.
    EXPECT_LE(carried.bytes * 10, uint64_t(64) << 20);
    EXPECT_NE(Unpack("ZIP", inner), 0);
    total += carried.bytes;
  }
  // Nothing of the zeros was placed.
  for (const std::string& name : Tree(dir_ / "in")) EXPECT_EQ(name.find("zeros"), std::string::npos) << name;
  EXPECT_LE(total, uint64_t(64) << 20);
}

// The chain has six archives, level0 to level5, and only level5 holds deep.txt. With a depth
// setting of 3, levels 0 to 3 unpack and level4 is refused; with 1, level2 is the first refused.
TEST_F(ArchiveRun, ArchivesNestedPastTheDepthSettingAreNotUnpacked) {
  for (int maxDepth : {3, 1}) {
    SCOPED_TRACE(maxDepth);
    std::filesystem::remove_all(dir_ / "in");
    ASSERT_TRUE(fs::ForceDirectories(dir_ / "in"));
    config::ProgramSettingsRec s;
    s.ArchiveMaxDepth = maxDepth;
    config::PublishSettings(s);
    const auto made = tessatest::Run({"/usr/bin/python3", "-c", kNested, "6", dir_ / "in/level0.zip"});
    ASSERT_EQ(made.code, 0) << made.output;
    // Only the outermost ticket is written by the test; those of the deeper levels come from the
    // unpacking itself.
    Ticket(dir_ / "in/level0.zip");
    int level = 0;
    for (; level < 6; ++level) {
      const std::string archive = dir_ / ("in/level" + std::to_string(level) + ".zip");
      if (!std::filesystem::exists(archive)) break;
      const int32_t result = Unpack("ZIP", archive);
      if (level <= maxDepth) {
        EXPECT_EQ(result, 0) << level;
        // The job's own settings go on with the allowance.
        EXPECT_NE(Body("level" + std::to_string(level + 1) + ".zip.$$$").find("JobType=PDF"), std::string::npos);
      } else {
        EXPECT_EQ(result, -1) << level;
        break;
      }
    }
    // Leaving the loop by break skips the increment, so level still names the refused archive: 4
    // for a setting of 3. Had nothing been refused, it would be 6.
    EXPECT_EQ(level, maxDepth + 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "in/deep.txt"));
  }
}

// The same ten archives dropped into a running converter (the `make run`
// layout): unpacking stops at the outer allowance, so the ten archives fail
// whole; the error and originals folders hold the archives and nothing of
// what they pack.
TEST(ArchiveConverterRun, NestedArchivesStopAtTheOuterAllowance) {
  using namespace std::chrono_literals;
  kerneltest::RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << kerneltest::ReadAll(converter.output);
  // The archive is built outside the input folder and renamed into it when finished, so the
  // running converter cannot pick up a half-written file.
  const std::string made = converter.base.path + "outer.zip";
  const auto packed = tessatest::Run({"/usr/bin/python3", "-c", kNested, "bombs", made});
  ASSERT_EQ(packed.code, 0) << packed.output;
  // Measured before the rename, since the converter takes the file away afterwards.
  const uintmax_t outerSize = std::filesystem::file_size(made);
  EXPECT_LT(outerSize, 10u << 10);
  // What the outer archive holds, unpacked once: its ten archives.
  const auto listed = tessatest::Run({"/usr/bin/python3", "-c",
                                      "import sys, zipfile\n"
                                      "print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))",
                                      made});
  ASSERT_EQ(listed.code, 0) << listed.output;
  const uintmax_t entries = std::stoull(listed.output);
  ASSERT_EQ(std::rename(made.c_str(), (converter.In() + "outer.zip").c_str()), 0);
  // All three conditions are needed: an empty input folder alone could mean that jobs are still
  // running, and ten names in the error folder alone that their job folders are not yet cleared.
  const bool done = kerneltest::WaitFor([&] {
    return kerneltest::Names(converter.In()).empty() && kerneltest::Names(converter.Error()).size() == 10 &&
           kerneltest::Root::JobFoldersIn(converter.root + "temp/VRTL/").empty();
  }, 180s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << testing::PrintToString(kerneltest::Names(converter.Error())) << "\n" << log;
  // Eleven names are allowed, outer.zip and inner0.zip to inner9.zip; any other name in either
  // folder is something that was unpacked.
  std::set<std::string> archives = {"outer.zip"};
  for (int i = 0; i < 10; ++i) archives.insert("inner" + std::to_string(i) + ".zip");
  for (const std::string& folder : {converter.Error(), converter.Orig()}) {
    uintmax_t kept = 0;
    for (const std::string& name : kerneltest::Names(folder)) {
      EXPECT_TRUE(archives.count(name)) << folder << name;
      kept += std::filesystem::file_size(folder + name);
    }
    // The bound leaves room for one copy of the outer archive and of each inner one, and no more.
    EXPECT_LE(kept, outerSize + entries) << folder;
  }
  EXPECT_TRUE(kerneltest::Names(converter.Out()).empty());
  // The log must name the entry that was refused, so a failure for some other cause does not pass.
  EXPECT_NE(log.find("an entry too large to unpack: zeros.bin"), std::string::npos) << log;
  // The whole installation is searched, temporary folders included, so a partly written zeros.bin
  // would be found wherever it was left.
  for (const auto& e : std::filesystem::recursive_directory_iterator(converter.root))
    EXPECT_EQ(e.path().filename().string().find("zeros"), std::string::npos) << e.path();
  converter.Stop();
}
