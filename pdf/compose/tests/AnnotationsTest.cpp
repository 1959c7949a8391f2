// Content added to existing pages, actions, annotations, attachments and
// outlines, read back by qpdf's JSON, pdfdetach and qpdf --check.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/compose/tests/ComposeTestSupport.h"
#include "pdf/core/PDFReader_unit.h"
#include "tests/support/PdfCorpus.h"

namespace pdfcompose {
namespace {

using namespace testsupport;

// Runs a Python snippet on qpdf's JSON of Path: `objs` maps "N 0 R" to
// values, `get(ref)` resolves one, `pages` lists the page dictionaries.
std::string Query(const std::string& path, const std::string& body) {
  // The key "obj:4 0 R" loses its first four characters and becomes "4 0 R", the form in which
  // references appear as values. A stream is represented by its dictionary alone, so tests that
  // need its bytes must ask qpdf separately. In this JSON names begin with a slash and text
  // strings with "u:", which is why the expected values carry those marks.
  const std::string script = R"(
import json, subprocess, sys
j = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", sys.argv[1]], capture_output=True).stdout)
objs = {k[4:]: v.get("value", v.get("stream", {}).get("dict")) for k, v in j["qpdf"][1].items() if k.startswith("obj:")}
def get(r):
    return objs.get(r) if isinstance(r, str) and r.endswith(" R") else r
root = get(j["qpdf"][1]["trailer"]["value"]["/Root"])
pages = [get(p["object"]) for p in j["pages"]] if "pages" in j else []
)" + body;
  // The file path is passed as an argument and read through sys.argv[1], so it needs no quoting
  // inside the script.
  return Tool({"/usr/bin/python3", "-c", script, path});
}

// Here path only tells qpdf where to look, so it must be the path the writer was created with.
// qpdf exits with a non-zero code for warnings as well as errors, so either fails the test.
void SaveChecked(TPDFWriter& w, const std::string& path) {
  Save(w);
  const ToolResult check = RunTool({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.code, 0) << check.output;
}

TEST(AddToPage, WrapsOrUnderlaysAndMendsPagesWithoutContentsOrResources) {
  TempFolder dir;
  const std::string input = dir.File("in.pdf");
  // Page 1 has one stream and no resources; page 2 a /Contents that is a
  // number, which counts as none.
  WriteFile(input, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 5 0 R]/Count 2>>",
                                       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>",
                                       tessatest::StreamBody("", "0 0 1 rg 0 0 50 50 re f"),
                                       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 7>>"},
                                      "/Root 1 0 R"));
  const std::string out = dir.File("out.pdf");
  auto reader = pdfcore::TPDFReader::Create(input, "", false, false);
  reader->LoadAllObjects();
  auto w = TPDFWriter::Create(out);
  for (int p = 1; p <= 2; ++p) reader->AddPage(w.get(), p);
  // The reader goes away before any content is added, so the rest of the test depends on what the
  // writer itself holds.
  reader.reset();
  {
    TPDFCreator c(w.get());
    std::string gs;
    c.AddOpacityState(gs, 0.5);
    // Only this first batch uses the graphics state, which is why page 1 alone ends up with an
    // /ExtGState entry. Each AddToPage call takes what was written since the previous one.
    c.WriteContentLine("/" + gs + " gs 1 0 0 rg 10 10 20 20 re f");
    c.AddToPage(1, true);
    c.WriteContentLine("0 1 0 rg 0 0 10 10 re f");
    c.AddToPage(2, false);
    c.AddToPage(0, true);  // a new last page
    EXPECT_EQ(w->GetPageCount(), 3);
  }
  SaveChecked(*w, out);
  // Streams shorter than three characters are printed as they are, which reveals the q and Q
  // wrappers; longer ones become S. Contents that are not an array print as "one".
  const std::string facts = Query(out, R"(
def data(r):
    return subprocess.run(["/usr/bin/qpdf", "--show-object=" + r.split()[0], "--filtered-stream-data", sys.argv[1]], capture_output=True).stdout.decode().strip()
for p in pages:
    c = p["/Contents"]
    print([data(r) if len(data(r)) < 3 else "S" for r in c] if isinstance(c, list) else "one", sorted(get(p["/Resources"]).keys()))
)");
  // Page 1 keeps its old stream between q and Q with the new one after it. Page 2 holds just the
  // new stream, because the number 7 was dropped. The added last page has a single stream, and
  // every page has a resource dictionary, even if empty.
  EXPECT_EQ(facts,
            "['q', 'S', 'Q', 'S'] ['/ExtGState']\n"
            "['S'] []\n"
            "one []\n")
      << facts;
}

TEST(Annotations, LinkRectBorderActionsAndFlagsReadBack) {
  TempFolder dir;
  const std::string out = dir.File("annots.pdf");
  auto w = TPDFWriter::Create(out);
  {
    TPDFCreator c(w.get());
    c.NewPage(0);
    c.NewPage(0);
    // The rectangle is given as left, top, right, bottom, while PDF stores the lower edge first.
    // The second and fourth numbers therefore change places: 10,200,300,180 is read back as
    // 10,180,300,200.
    c.AddAnnotation(1, 2, "rect=10,200,300,180 link=\"http://example.com/a b\" borderwidth=0");
    // Other separators, brackets and a trailing comma must all give that same rectangle.
    for (const char* rect : {"rect=10x200x300x180", "rect={10|200|300|180}", "rect=[10,200,300,180,]"})
      c.AddAnnotation(1, 2, rect);
    // Three numbers do not make a rectangle, so it comes back as zeros. Hidden (2) and print (4)
    // add up to the flag value 6, and the link and the destination page become two actions chained
    // through /Next.
    c.AddAnnotation(1, 1, "rect=0,0,1 link=\"http://x.test/\" destpage=2 hidden=true print=true");
    // The unbalanced parenthesis would end or unbalance a PDF string if it were written without
    // escaping.
    c.AddAnnotation(0, 1, "annotationlags=4 print=false contents=\"a ( b\" title=Me");
    // The slash, parentheses and closing brackets would start new dictionary entries if written
    // raw. The expected result is a single upper-case name.
    c.AddAnnotation(1, 1, "borderstyle=\"x/JavaScript(app.alert(1))>>\" borderwidth=2");
    c.AddAnnotation(1, 1, "borderstyle=dashed highlight=outline");
    // The corner at 1e30 checks that a huge coordinate survives being written and read. It also
    // shows that edges are swapped by position and not sorted, since the left edge stays larger
    // than the right.
    c.AddAnnotation(3, 1, "textcolor=1,0,0 fontsize=12 text=T rect=1e30,0,5,5");
    c.AddAnnotation(5, 1, "fillcolor=0,0,1 color=1,0,0");
    c.AddAnnotation(8, 1, "quadpoints=1,2,3,4,5,6,7,8 text=marked");
    // Caught by hand because the message is checked as well as the type; ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
      c.AddAnnotation(0, 99, "");
      ADD_FAILURE() << "no error for a missing page";
    } catch (const EPDFInvalidValue& e) {
      EXPECT_STREQ(e.what(), "Invalid Page Number :99");
    }
  }
  SaveChecked(*w, out);
  // Walks each action chain through /Next and prints one line per annotation, page by page. The
  // page 1 lines therefore come first, although page 2 received its annotations earlier.
  const std::string facts = Query(out, R"(
for n, p in enumerate(pages, 1):
    for a in get(p.get("/Annots", [])):
        a = get(a)
        act = get(a.get("/A"))
        chain = []
        while act:
            chain.append(act.get("/S"))
            act = get(act.get("/Next"))
        print(n, a["/Subtype"], a["/Rect"], a.get("/F"), get(a.get("/BS")), chain, a.get("/DA"), a.get("/Contents"), a.get("/H"), a.get("/IC"), a.get("/QuadPoints"))
)");
  const std::string expected =
      "1 /Link [0.0, 0.0, 0.0, 0.0] 6 {'/S': '/S', '/Type': '/Border', '/W': 1} ['/URI', '/GoTo'] None None None "
      "None None\n"
      "1 /Text [0.0, 0.0, 0.0, 0.0] None None [] None u:a ( b None None None\n"
      "1 /Link [0.0, 0.0, 0.0, 0.0] None {'/S': '/X/JAVASCRIPT(APP.ALERT(1))>>', '/Type': '/Border', '/W': 2} [] "
      "None None None None None\n"
      "1 /Link [0.0, 0.0, 0.0, 0.0] None {'/D': [3.0], '/S': '/D', '/Type': '/Border', '/W': 1} [] None None /O "
      "None None\n"
      "1 /FreeText [1e+30, 5.0, 5.0, 0.0] None None [] u:1.000 0.000 0.000 rg /Helv 12 Tf u: None None None\n"
      "1 /Square [0.0, 0.0, 0.0, 0.0] None {'/W': 1} [] None None None [0.0, 0.0, 1.0] None\n"
      "1 /Highlight [0.0, 0.0, 0.0, 0.0] 4 None [] None None None None [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]\n"
      "2 /Link [10.0, 180.0, 300.0, 200.0] None {'/S': '/S', '/Type': '/Border', '/W': 0} ['/URI'] None None None "
      "None None\n";
  // Unlike the first link on page 2, these three give no border width, so the width is 1 instead
  // of 0. They have no action either.
  const std::string sameRect =
      "2 /Link [10.0, 180.0, 300.0, 200.0] None {'/S': '/S', '/Type': '/Border', '/W': 1} [] None None None None "
      "None\n";
  EXPECT_EQ(facts, expected + sameRect + sameRect + sameRect) << facts;
  // The hostile style is one name: the dictionary has nothing else.
  EXPECT_EQ(Query(out, "print([get(get(a)['/A'])['/URI'] for a in pages[1]['/Annots'] if '/A' in get(a)])"),
            "['u:http://example.com/a b']\n");
}

}  // namespace
}  // namespace pdfcompose

namespace pdfcompose {
namespace {

using namespace testsupport;

TEST(Attachments, EveryFileComesBackByItsExactName) {
  TempFolder dir;
  const std::string files = dir.File("files");
  std::filesystem::create_directories(files + "/sub");
  std::string thousand(1000, '\0');
  // Since 7 and 256 share no factor, the pattern runs through all 256 byte values before
  // repeating; index 37 gives 259 % 256 = 3. Zero bytes and line ends are thus included, which
  // would expose any text handling on the way.
  for (size_t i = 0; i < thousand.size(); ++i) thousand[i] = char(i * 7 % 256);
  WriteFile(files + "/a.txt", "lower case\n");
  // Differs from the file above in case alone, so the test needs a case-sensitive file system.
  WriteFile(files + "/A.txt", "UPPER CASE\n");
  WriteFile(files + "/sub/a.txt", "replaced\n");
  WriteFile(files + "/data.bin", thousand);
  const std::string out = dir.File("attach.pdf");
  auto w = TPDFWriter::Create(out);
  {
    TPDFCreator c(w.get());
    c.NewPage(0);
    EXPECT_GT(c.EmbedFile(files + "/sub/a.txt"), 0);
    EXPECT_GT(c.EmbedFile(files + "/a.txt"), 0);  // same name: replaces the first
    EXPECT_GT(c.EmbedFile(files + "/A.txt"), 0);
    EXPECT_GT(c.EmbedFile(files + "/data.bin"), 0);
    // A folder and a missing file are reported by -1, not by an exception.
    EXPECT_EQ(c.EmbedFile(files + "/sub"), -1);
    EXPECT_EQ(c.EmbedFile(files + "/missing"), -1);
    // Media: a screen annotation playing the embedded clip, and a movie.
    c.AddAnnotation(2, 1, "rect=10,110,210,10 fileattachment=\"" + files + "/data.bin\"");
    c.AddAnnotation(2, 1, "filename=film.mpg fileattachment=none");
    c.AddAnnotation(11, 1, "fileattachment=\"" + files + "/a.txt\"");
  }
  SaveChecked(*w, out);
  const std::string list = Tool({"/usr/bin/pdfdetach", "-list", out});
  // Three in the document's list and one of the attachment annotation.
  EXPECT_NE(list.find("4 embedded files"), std::string::npos) << list;
  const std::string saved = dir.File("saved");
  std::filesystem::create_directories(saved);
  // Both the document's list and the attachment annotation hold an a.txt. Their contents are
  // equal, so it does not matter which of them is saved last.
  Tool({"/usr/bin/pdfdetach", "-saveall", "-o", saved, out});
  EXPECT_EQ(ReadFile(saved + "/a.txt"), "lower case\n");
  EXPECT_EQ(ReadFile(saved + "/A.txt"), "UPPER CASE\n");
  EXPECT_EQ(ReadFile(saved + "/data.bin"), thousand);
  // A single output line shows that the screen annotation shares the stream embedded earlier and
  // makes no second copy. /DL and /Size give the unpacked length of 1000, while a different
  // /Length shows that the data was compressed.
  EXPECT_EQ(Query(out, R"(
for o in objs.values():
    if isinstance(o, dict) and o.get("/Type") == "/EmbeddedFile" and o["/Params"]["/Size"] == 1000:
        print(o["/DL"], o["/Filter"], o["/Length"] != 1000)
)"),
            "1000 /FlateDecode True\n");
  // The identity test finds the annotation's own object number, so True means that the action's
  // /AN points back to the annotation carrying it. The /BBox is the rectangle moved to the origin:
  // 210 - 10 = 200 wide and 110 - 10 = 100 high.
  EXPECT_EQ(Query(out, R"(
for a in pages[0]["/Annots"]:
    a = get(a)
    act = get(a.get("/A")) or {}
    r = get(act.get("/R")) or {}
    clip = get(r.get("/C")) or {}
    print(a["/Subtype"], act.get("/S"), act.get("/AN") == [k for k, v in objs.items() if v is a][0], clip.get("/S"),
          get(a["/AP"]["/N"])["/BBox"] if "/AP" in a else None, get(a.get("/FS") or a.get("/Movie", {}).get("/F"))["/F"] if "/FS" in a or "/Movie" in a else None)
)"),
            "/Screen /Rendition True /MCD [0.0, 0.0, 200.0, 100.0] None\n"
            "/Movie None False None None u:film.mpg\n"
            "/FileAttachment None False None None u:a.txt\n");
}

// A file that exists but cannot be read: every way of embedding it fails
// with the error and frees what it built (LeakSanitizer judges at exit).
TEST(Attachments, AFileThatCannotBeReadFailsAndLeaksNothing) {
  // A write-only kernel setting: a regular file that refuses reading, also
  // to root.
  const std::string unreadable = "/proc/sys/vm/drop_caches";
  // Without this check a missing file could make the calls below fail for a different reason.
  ASSERT_TRUE(std::filesystem::is_regular_file(unreadable));
  TempFolder dir;
  auto w = TPDFWriter::Create(dir.File("out.pdf"));
  TPDFCreator c(w.get());
  c.NewPage(0);
  const std::string attachment = "rect=10,10,60,60 fileattachment=\"" + unreadable + "\"";
  // Three routes to the same read error: the document's file list, a file attachment annotation
  // and an embedded media clip. All use one creator, so each later call also runs after an earlier
  // failure.
  EXPECT_THROW(c.EmbedFile(unreadable), pdfbase::EPDFError);
  EXPECT_THROW(c.AddAnnotation(11, 1, attachment), pdfbase::EPDFError);
  EXPECT_THROW(c.AddAnnotation(2, 1, attachment + " embedded=true"), pdfbase::EPDFError);
}

}  // namespace
}  // namespace pdfcompose
