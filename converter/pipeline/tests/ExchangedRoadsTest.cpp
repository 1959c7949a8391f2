// Three roads of the running converter raced at once by another account that
// may write into the input, output and error folders: it exchanges, as fast
// as it can, each web page's pictures folder, the keep-structure subfolder
// of the error folder its failing documents go to, and the keep-structure
// subfolder of the output folder its picture results go to, each for a link
// to a folder only root may enter. No result may hold a word or a picture
// of that folder, and the folder must stay as it was.
//
// The three races run side by side for one minute (TESSA_EXCHANGE_SECONDS
// sets another length), so the test costs about a minute and a half.
#include "tests/support/ExchangeRace.h"
#include "tests/support/InstallRoot.h"
#include "tests/support/PdfCorpus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

using namespace std::chrono_literals;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;
using racetest::Count;
using racetest::FilesBelow;

namespace {

// Pages with their pictures folders beside them in the input folder, failing
// PostScript documents that keep their folder in the error folder, and
// pictures made page by page, as one resized TIFF and by the direct
// conversion, that keep their folder in the output folder.
constexpr const char* kRaces = R"PY(
inp, out, err, victim, seconds, tools = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]), sys.argv[6]
def read(name):
    return open(os.path.join(tools, name), 'rb').read()
pic, pdf, png = read('pic.png'), read('doc.pdf'), read('small.png')
bad = b"%!PS\n/Helvetica findfont 12 scalefont setfont 72 72 moveto (x) show\nthis_is_no_operator\nshowpage\n"
page = ("<html><body><p>Web page %d</p><img src='pic.png'><img src='secret-pic.png'>"
        "<img src='web-%d.html.imgs/secret-pic.png'><iframe src='secret-words.html'></iframe>"
        "<iframe src='web-%d.html.imgs/secret-words.html'></iframe></body></html>")
pictures = [
    ('pages-%d.pdf', pdf, b"JobType=JPG\r\nImageDevice=jpeg\r\nDocumentPaperSize=60x80\r\n"),
    ('tiff-%d.pdf', pdf, b"JobType=TIF\r\nImageDevice=tiffg4\r\nMPTIFF=1\r\nDocumentPaperSize=60x80\r\n"),
    ('direct-%d.png', png, b"JobType=TIF\r\nImageDevice=tiffg4\r\nMPTIFF=1\r\n"),
]

share, held = own_folder(inp)
indir = os.open(inp, os.O_RDONLY | os.O_DIRECTORY)
ex = Exchanges()
for top in (out, err):
    os.mkdir(os.path.join(top, 'share'), 0o755)
    ex.add(os.path.join(top, 'share'), os.path.join(top, '.share-link'), victim)
webs = bads = shots = 0
end = time.monotonic() + seconds
next_web = next_bad = next_shot = 0.0
while True:
    now = time.monotonic()
    if now >= end:
        break
    if now >= next_web:
        webs += 1
        imgs = os.path.join(inp, 'web-%d.html.imgs' % webs)
        os.mkdir(imgs, 0o755)
        with open(os.path.join(imgs, 'pic.png'), 'wb') as f:
            f.write(pic)
        ex.add(imgs, os.path.join(inp, '.web-link-%d' % webs), victim)
        drop(indir, 'web-%d.html' % webs, (page % (webs, webs, webs)).encode())
        next_web = now + 1.0
    if now >= next_bad:
        bads += 1
        drop(held, 'bad-%d.ps.$$$' % bads, b"[JO]\r\nKEF=1\r\n")
        drop(held, 'bad-%d.ps' % bads, bad)
        next_bad = now + 0.7
    if now >= next_shot:
        name, data, words = pictures[shots % len(pictures)]
        shots += 1
        drop(held, (name % shots) + '.$$$', b"[JO]\r\nKDF=1\r\nKEF=1\r\nDocumentResolution=50\r\n" + words)
        drop(held, name % shots, data)
        next_shot = now + 0.7
    ex.spin(0.02)
ex.restore()
print('webs=%d bads=%d shots=%d exchanges=%d' % (webs, bads, shots, ex.count))
)PY";

// The paths of the documents the log files as ended (converted or failed).
std::set<std::string> FiledDocuments(const std::string& log) {
  std::set<std::string> filed;
  for (const char* line : {"] End converting: ", "] Error converting: "}) {
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
      const size_t from = at + std::strlen(line);
      filed.insert(log.substr(from, log.find(" | ", from) - from));
    }
  }
  return filed;
}

std::string Output(const std::vector<std::string>& argv) {
  const tessatest::RunResult r = tessatest::Run(argv);
  EXPECT_EQ(r.code, 0) << r.output;
  return r.output;
}

// A picture of w x h pixels in one colour, as PNG.
std::string Picture(const std::string& size, const std::string& colour) {
  return Output({"/usr/bin/convert", "-size", size, "xc:" + colour, "png:-"});
}

}  // namespace

TEST(ExchangedRoads, PicturesErrorCopiesAndPictureResultsReachNothingOutside) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the exchanging account runs as nobody";
  // Debug: a failed rendering's log goes into the error folder beside its
  // document, by the same road.
  RunningConverter converter("Debug=1\r\n");
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();

  // A picture of a size no page uses, and words no page has.
  tessatest::TempFolder victimRoot("victim");
  const racetest::Victim victim(victimRoot.path(), {
      {"secret-pic.png", Picture("37x23", "red")},
      {"secret-words.html", "<html><body><p>Victim secret words</p></body></html>"},
      {"secret-3.txt", "private text\n"},
      {"inner/secret-4.pdf", tessatest::MakeClassicPdf(1, "inner", "Private")},
  });

  for (const std::string& folder : {in, converter.Out(), converter.Error()})
    kerneltest::OpenToEveryone(folder, converter.base.path);
  const std::string tools = converter.base.path + "exchanger/";
  ASSERT_TRUE(platform::fs::ForceDirectories(tools));
  ASSERT_EQ(::chmod(tools.c_str(), 0755), 0);
  kerneltest::WriteAll(tools + "pic.png", Picture("40x30", "blue"));
  kerneltest::WriteAll(tools + "small.png", Picture("64x48", "green"));
  kerneltest::WriteAll(tools + "doc.pdf", tessatest::MakeClassicPdf(2, "pictures", "Shared"));
  for (const char* f : {"pic.png", "small.png", "doc.pdf"}) ASSERT_EQ(::chmod((tools + f).c_str(), 0644), 0);

  const double seconds = racetest::RaceSeconds(60.0);
  const tessatest::RunResult race = racetest::RunExchanger(
      tools, kRaces,
      {in, converter.Out(), converter.Error(), victim.path, std::to_string(seconds), tools}, seconds);
  ASSERT_EQ(race.code, 0) << race.output;
  std::map<std::string, long> counts = racetest::RaceCounts(race.output);
  const long webs = counts["webs"], bads = counts["bads"], shots = counts["shots"];
  ASSERT_GT(webs * bads * shots, 0) << race.output;
  EXPECT_GT(counts["exchanges"], 10000) << race.output;
  RecordProperty("race", race.output);

  // Every document is filed once, converted or failed (a failed one whose
  // error copy was refused stays in the input folder).
  std::set<std::string> dropped;
  for (long i = 1; i <= webs; ++i) dropped.insert(in + "web-" + std::to_string(i) + ".html");
  for (long i = 1; i <= bads; ++i) dropped.insert(in + "share/bad-" + std::to_string(i) + ".ps");
  const char* shotNames[] = {"pages-%d.pdf", "tiff-%d.pdf", "direct-%d.png"};
  for (long i = 1; i <= shots; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, shotNames[(i - 1) % 3], int(i));
    dropped.insert(in + "share/" + name);
  }
  const bool done = WaitFor([&] {
    const std::set<std::string> filed = FiledDocuments(converter.Log());
    return std::includes(filed.begin(), filed.end(), dropped.begin(), dropped.end());
  }, 300s);
  const std::string log = converter.Log();
  ASSERT_TRUE(done) << race.output << "\nin: " << testing::PrintToString(FilesBelow(in)) << "\n" << log;

  // The roads ran: pages printed with their own pictures, pictures reached
  // the output subfolder, failed documents their error subfolder.
  const std::vector<std::string> out = FilesBelow(converter.Out()), error = FilesBelow(converter.Error());
  int withOwnPicture = 0;
  for (long i = 1; i <= webs; ++i) {
    const std::string pdf = converter.Out() + "web-" + std::to_string(i) + ".pdf";
    if (!platform::fs::FileExists(pdf)) continue;
    const std::string text = Output({"/usr/bin/pdftotext", pdf, "-"});
    const std::string images = Output({"/usr/bin/pdfimages", "-list", pdf});
    EXPECT_NE(text.find("Web page " + std::to_string(i)), std::string::npos) << pdf << "\n" << text;
    for (const char* word : {"Victim", "secret", "private"}) EXPECT_EQ(text.find(word), std::string::npos) << pdf << "\n" << text;
    EXPECT_EQ(images.find("    37    23 "), std::string::npos) << pdf << "\n" << images;
    if (images.find("    40    30 ") != std::string::npos) ++withOwnPicture;
  }
  EXPECT_GT(withOwnPicture, 0) << log;
  EXPECT_GT(Count(out, "share/pages-") + Count(out, "share/tiff-") + Count(out, "share/direct-"), 0)
      << testing::PrintToString(out);
  EXPECT_GT(Count(error, "share/bad-"), 0) << testing::PrintToString(error);
  RecordProperty("results", "pages " + std::to_string(withOwnPicture) + " of " + std::to_string(webs) +
                                " with their picture, " + std::to_string(out.size()) + " in the output folder, " +
                                std::to_string(error.size()) + " in the error folder");

  // Nothing of the victim was read into a result, published, removed or changed.
  for (const std::string& folder : {converter.Out(), converter.Error(), in})
    EXPECT_EQ(Count(FilesBelow(folder), "secret-"), 0) << folder << ": " << testing::PrintToString(FilesBelow(folder));
  EXPECT_EQ(log.find("secret-"), std::string::npos) << log;
  EXPECT_TRUE(victim.Changed().empty()) << testing::PrintToString(victim.Changed());
  for (const auto& [name, look] : racetest::LookAtTree(victim.path))
    EXPECT_EQ(look.mode & 07777, name == "." || name == "inner" ? 0700u : 0600u) << name;
  converter.Stop();
}
