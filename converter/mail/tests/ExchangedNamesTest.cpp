// Another account that may write into the input folder exchanges names there
// for links to a folder only root may read (renameat2 RENAME_EXCHANGE, as
// fast as it can), while the running converter works below them: its own
// subfolder of documents, the parts folder of each message it drops, and
// its documents' keep-structure subfolders in the originals and error
// folders (which it may write too).
// Nothing of the other folder may be read, published, removed or changed.
#include "tests/support/ExchangeRace.h"
#include "tests/support/InstallRoot.h"
#include "tests/support/PdfCorpus.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;
namespace stdfs = std::filesystem;

namespace {

using racetest::Count;
using racetest::Documents;
using racetest::FilesBelow;

// The exchanging account's side: holds its folder open and keeps dropping
// documents into it while it exchanges the folder's name with a link to the
// victim; drops messages and exchanges each message's parts folder the
// same way.
constexpr const char* kExchanger = R"PY(
inp, victim, seconds, pdf_path, msg_path = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
results = sys.argv[6:]   # ORIG and ERROR: its documents' subfolders there are exchanged too
pdf = open(pdf_path, 'rb').read()
msg = open(msg_path, 'rb').read()
ticket = b"[JO]\r\nJobType=PDF\r\n[EMAIL]\r\nConvertMessageBody=0\r\nConvertMessageHeaders=0\r\nConvertAttachments=1\r\nMergeBodyAndAttachments=0\r\nGroupInOneFolder=1\r\n"

share, held = own_folder(inp)
indir = os.open(inp, os.O_RDONLY | os.O_DIRECTORY)
ex = Exchanges()
ex.add(share, os.path.join(inp, '.share-link'), victim)
for folder in results:
    ex.add(os.path.join(folder, 'share'), os.path.join(folder, '.share-link'), victim)
keep_structure = b"[JO]\r\nKOF=1\r\nKEF=1\r\n"
docs = bads = messages = 0
end = time.monotonic() + seconds
next_doc = next_msg = 0.0
while True:
    now = time.monotonic()
    if now >= end:
        break
    if now >= next_doc:
        docs += 1
        drop(held, 'doc-%d.pdf.$$$' % docs, keep_structure)
        drop(held, 'doc-%d.pdf' % docs, pdf)
        if docs % 3 == 0:   # one of no known kind, which fails into the error folder
            bads += 1
            drop(held, 'bad-%d.qqq.$$$' % bads, keep_structure)
            drop(held, 'bad-%d.qqq' % bads, b'not a document\n')
        next_doc = now + 0.3
    if now >= next_msg:
        messages += 1
        name = 'msg-%d.eml' % messages
        drop(indir, name + '.$$$', ticket)
        drop(indir, name, msg)
        ex.add(os.path.join(inp, name + '.files'), os.path.join(inp, '.parts-link-%d' % messages), victim)
        next_msg = now + 1.0
    ex.spin(0.02)
ex.restore()
print('docs=%d bads=%d messages=%d exchanges=%d' % (docs, bads, messages, ex.count))
)PY";

std::string MessageWithPdf() {
  return "From: sender@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nSee the report.\r\n"
         "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"part.pdf\"\r\n\r\n" +
         platform::text::Base64Encode(tessatest::MakeClassicPdf(1, "part", "Mail")) + "\r\n--b--\r\n";
}

}  // namespace

TEST(ExchangedNames, AFolderExchangedForALinkReachesNothingOutside) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the exchanging account runs as nobody";
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();

  // The victim: a folder only root may enter, outside the installation,
  // holding documents only root may read.
  tessatest::TempFolder victimRoot("victim");
  const racetest::Victim victimFolder(victimRoot.path(), {
      {"secret-1.pdf", tessatest::MakeClassicPdf(1, "secret", "Private")},
      {"secret-2.eml", MessageWithPdf()},
      {"secret-3.txt", "private text\n"},
      {"inner/secret-4.pdf", tessatest::MakeClassicPdf(1, "inner", "Private")},
  });
  const std::string& victim = victimFolder.path;

  // The exchanging account may write into the input folder, and reach it.
  kerneltest::OpenToEveryone(in, converter.base.path);
  // The originals and error folders take its names too: its documents'
  // copies go into subfolders there (keep-structure) that it exchanges as well.
  for (const std::string& folder : {converter.Orig(), converter.Error()}) kerneltest::OpenToEveryone(folder, converter.base.path);
  const std::string tools = converter.base.path + "exchanger/";
  ASSERT_TRUE(platform::fs::ForceDirectories(tools));
  ASSERT_EQ(::chmod(tools.c_str(), 0755), 0);
  kerneltest::WriteAll(tools + "doc.pdf", tessatest::MakeClassicPdf(1, "shared", "Shared"));
  kerneltest::WriteAll(tools + "msg.eml", MessageWithPdf());
  for (const char* f : {"doc.pdf", "msg.eml"}) ASSERT_EQ(::chmod((tools + f).c_str(), 0644), 0);

  const double seconds = racetest::RaceSeconds(15.0 * tessatest::TimeScale());
  const tessatest::RunResult race =
      racetest::RunExchanger(tools, kExchanger,
                             {in, victim, std::to_string(seconds), tools + "doc.pdf", tools + "msg.eml",
                              converter.Orig(), converter.Error()},
                             seconds);
  ASSERT_EQ(race.code, 0) << race.output;
  std::map<std::string, long> counts = racetest::RaceCounts(race.output);
  const int docs = int(counts["docs"]), bads = int(counts["bads"]);
  ASSERT_GT(docs, 0) << race.output;
  EXPECT_GT(counts["exchanges"], 10000) << race.output;
  RecordProperty("race", race.output);

  // Every document of the shared folder converts; every message leaves the
  // input folder, converted or failed; a document that fails is in the error
  // folder, or kept in the input folder when its copy there was refused.
  const bool done = WaitFor([&] {
    const std::vector<std::string> out = FilesBelow(converter.Out()), error = FilesBelow(converter.Error());
    const std::vector<std::string> left = FilesBelow(in);
    return Documents(out, "doc-") + Documents(error, "doc-") == docs && Documents(left, "doc-") == 0 &&
           Count(left, "msg-") == 0 && Documents(error, "bad-") + Documents(left, "bad-") == bads;
  }, 300s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << race.output << "\nin: " << testing::PrintToString(FilesBelow(in))
                    << "\nout: " << testing::PrintToString(FilesBelow(converter.Out()))
                    << "\nerror: " << testing::PrintToString(FilesBelow(converter.Error())) << "\n" << log;
  EXPECT_EQ(Documents(FilesBelow(converter.Out()), "doc-"), docs) << log;
  RecordProperty("messages", "converted " + std::to_string(Count(FilesBelow(converter.Out()), "msg-")) + ", failed " +
                                 std::to_string(Count(FilesBelow(converter.Error()), "msg-")));

  // Nothing of the victim was read into a result, published, removed or changed.
  for (const std::string& folder : {converter.Out(), converter.Orig(), converter.Error(), in})
    EXPECT_EQ(Count(FilesBelow(folder), "secret-"), 0) << folder << ": " << testing::PrintToString(FilesBelow(folder));
  EXPECT_EQ(log.find("secret-"), std::string::npos) << log;
  EXPECT_TRUE(victimFolder.Changed().empty()) << testing::PrintToString(victimFolder.Changed());
  for (const auto& [name, look] : racetest::LookAtTree(victim))
    EXPECT_EQ(look.mode & 07777, name == "." || name == "inner" ? 0700u : 0600u) << name;
  converter.Stop();
}

// An output folder others may write: a keep-structure subfolder there that
// is a link to another folder is never written through; the job fails with
// its reason and the folder behind the link stays as it was.
TEST(ExchangedNames, AResultSubfolderThatIsALinkIsNotWrittenThrough) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();
  tessatest::TempFolder victimRoot("victim");
  const std::string victim = victimRoot.path() + "private";
  ASSERT_TRUE(platform::fs::ForceDirectories(victim, 0700));
  kerneltest::WriteAll(victim + "/keep.txt", "kept");
  const auto before = racetest::LookAtTree(victim);
  ASSERT_TRUE(platform::fs::ForceDirectories(converter.Out()));
  ASSERT_EQ(::symlink(victim.c_str(), (converter.Out() + "share").c_str()), 0);

  ASSERT_TRUE(platform::fs::ForceDirectories(in + "share/"));
  kerneltest::Drop(in + "share/", "doc.pdf.$$$", "[JO]\r\nKDF=1\r\n");
  kerneltest::Drop(in + "share/", "doc.pdf", tessatest::MakeClassicPdf(1, "shared", "Shared"));
  const bool done = WaitFor([&] { return Documents(FilesBelow(converter.Error()), "doc") == 1; }, 120s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << "out: " << testing::PrintToString(FilesBelow(converter.Out())) << "\n" << log;
  EXPECT_NE(log.find("Unable to write the result: "), std::string::npos) << log;
  EXPECT_TRUE(racetest::LookAtTree(victim) == before) << testing::PrintToString(FilesBelow(victim));
  converter.Stop();
}
