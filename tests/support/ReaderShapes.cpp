#include "tests/support/ReaderShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tests/support/PdfCorpus.h"

namespace tessatest {

namespace {

const char kFont[] = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";

std::string Content(const std::string& words) {
  return StreamBody("", "BT /F1 18 Tf 20 150 Td (" + words + ") Tj ET");
}

// A page of 300 x 300 points drawing with font object Font.
std::string Page(int parent, int contents, int font) {
  return "<</Type/Page/Parent " + std::to_string(parent) + " 0 R/MediaBox[0 0 300 300]/Resources<</Font<</F1 " +
         std::to_string(font) + " 0 R>>>>/Contents " + std::to_string(contents) + " 0 R>>";
}

// One row of a cross-reference stream whose /W is [1 4 2].
std::string StreamRow(int type, int64_t second, int64_t third) {
  std::string r(1, char(type));
  for (int shift = 24; shift >= 0; shift -= 8) r += char((second >> shift) & 0xFF);
  r += char((third >> 8) & 0xFF);
  return r + char(third & 0xFF);
}

// A file whose sections are cross-reference streams (/W [1 4 2]).
class StreamSections {
public:
  size_t Add(int64_t number, const std::string& body) {
    const size_t at = bytes_.size();
    bytes_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    Entry(number, 1, int64_t(at), 0);
    return at;
  }
  // An object stream of the members with Keys besides /N, /First and
  // /Length; its entries place the members in it.
  void AddObjectStream(int64_t number, const std::vector<std::pair<int64_t, std::string>>& members,
                       const std::string& keys = "/Type/ObjStm") {
    std::string head, data;
    for (const auto& [n, body] : members) {
      head += std::to_string(n) + " " + std::to_string(data.size()) + " ";
      data += body + "\n";
    }
    Add(number, StreamBody(keys + "/N " + std::to_string(members.size()) + "/First " +
                               std::to_string(head.size()),
                           head + data));
    for (size_t k = 0; k < members.size(); ++k) Entry(members[k].first, 2, number, int64_t(k));
  }
  // Sets (or replaces) the entry of Number in the section being written.
  void Entry(int64_t number, int type, int64_t second, int64_t third) { entries_[number] = {type, second, third}; }

  // Writes the section's cross-reference stream, object Number, and the
  // startxref that names it; the next section starts empty. Its offset.
  size_t EndSection(int64_t number, const std::string& trailerKeys) {
    const size_t at = bytes_.size();
    Entry(number, 1, int64_t(at), 0);
    highest_ = std::max(highest_, entries_.rbegin()->first);
    std::string rows, index;
    int64_t runStart = -1, runLength = 0;
    for (const auto& [n, e] : entries_) {
      if (runStart >= 0 && n == runStart + runLength) {
        ++runLength;
      } else {
        if (runStart >= 0) index += std::to_string(runStart) + " " + std::to_string(runLength) + " ";
        runStart = n;
        runLength = 1;
      }
      rows += StreamRow(e.type, e.second, e.third);
    }
    index += std::to_string(runStart) + " " + std::to_string(runLength);
    bytes_ += std::to_string(number) + " 0 obj\n" +
              StreamBody("/Type/XRef/Size " + std::to_string(highest_ + 1) + "/W[1 4 2]/Index[" + index + "]" +
                             trailerKeys,
                         rows) +
              "\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    entries_.clear();
    return at;
  }
  const std::string& Bytes() const { return bytes_; }

private:
  struct Row {
    int type;
    int64_t second, third;
  };
  std::string bytes_ = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int64_t, Row> entries_;
  int64_t highest_ = 0;
};

// The page tree of a classic file: catalog 1, root 2, font 3, then the
// bodies given (from object 4 on).
std::string TreeFile(const std::string& root, const std::vector<std::string>& more,
                     const std::string& catalog = "<</Type/Catalog/Pages 2 0 R>>") {
  std::vector<std::string> bodies{catalog, root, kFont};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return MakePdf(bodies, "/Root 1 0 R");
}

}  // namespace

std::vector<ReaderShape> ReaderShapes() {
  std::vector<ReaderShape> shapes;

  // A font name written with a blank in it, unescaped: "MS" stands where a
  // key belongs, and every key after it keeps its own value.
  shapes.push_back({"stray-word-in-font",
                    MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[4 0 R]/Count 1>>",
                             "<</Type/Font/BaseFont/ABCDEF+Hel,Ve MS/Subtype/Type1/Encoding/WinAnsiEncoding>>",
                             Page(2, 5, 3), Content("Flags and paving")},
                            "/Root 1 0 R"),
                    {"Flags and paving"}});

  // A page dictionary written directly inside /Kids, without /Type; the
  // root says neither /Type nor /Count.
  shapes.push_back({"page-in-kids",
                    TreeFile("<</Kids[<</Parent 2 0 R/Contents 4 0 R>>]/MediaBox[0 0 300 300]"
                             "/Resources<</Font<</F1 3 0 R>>>>>>",
                             {Content("Page given in kids")}),
                    {"Page given in kids"}});
  // The same with the catalog written in a trailer and no table at all:
  // qpdf finds no page.
  {
    std::string bytes = "%PDF-1.4\n1 0 obj\n<</Kids[<</Parent 1 0 R/Contents[2 0 R]>>]/MediaBox[0 0 300 300]"
                        "/Resources<</Font<</F1 3 0 R>>>>>>\nendobj\n2 0 obj\n" +
                        Content("Adobe tweet") + "\nendobj\n3 0 obj\n" + kFont +
                        "\nendobj\ntrailer<</Root<</Pages 1 0 R>>>>\n";
    shapes.push_back({"page-in-kids-catalog-in-trailer", bytes, {"Adobe tweet"}, false});
  }

  // Nodes without /Count: the root, and a node of the first page below it.
  shapes.push_back({"nodes-without-count",
                    TreeFile("<</Type/Pages/Kids[4 0 R 7 0 R]>>",
                             {"<</Type/Pages/Parent 2 0 R/Kids[5 0 R]>>", Page(4, 6, 3), Content("First of two"),
                              Page(2, 8, 3), Content("Second of two")}),
                    {"First of two", "Second of two"}});

  // A /Count that claims the most pages a count can over one page, and a
  // node that counts five where it holds one.
  shapes.push_back({"count-beyond-pages",
                    TreeFile("<</Type/Pages/Kids[4 0 R 7 0 R]/Count 2147483647>>",
                             {"<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 5>>", Page(4, 6, 3), Content("Counted once"),
                              Page(2, 8, 3), Content("Counted twice")}),
                    {"Counted once", "Counted twice"}});

  // A page listed twice in the root's /Kids and once more in a node's: each
  // listing is a page of its own.
  shapes.push_back({"page-listed-again",
                    TreeFile("<</Type/Pages/Kids[4 0 R 6 0 R 4 0 R]/Count 4>>",
                             {Page(2, 5, 3), Content("Listed three times"),
                              "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 7 0 R]/Count 2>>", Page(6, 8, 3),
                              Content("Listed once")}),
                    {"Listed three times", "Listed three times", "Listed once", "Listed three times"}});

  // A node listed by two nodes, and the node above it listed again after
  // a page: every listing brings its pages again (qpdf takes the repeated
  // node for a loop and lists no page).
  shapes.push_back({"node-listed-again",
                    TreeFile("<</Type/Pages/Kids[4 0 R 6 0 R]/Count 7>>",
                             {"<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 2>>",
                              "<</Type/Pages/Parent 4 0 R/Kids[7 0 R 9 0 R]/Count 2>>",
                              "<</Type/Pages/Parent 2 0 R/Kids[5 0 R 11 0 R 4 0 R]/Count 5>>", Page(5, 8, 3),
                              Content("First of the node"), Page(5, 10, 3), Content("Second of the node"),
                              Page(6, 12, 3), Content("Between the repeats")}),
                    {"First of the node", "Second of the node", "First of the node", "Second of the node",
                     "Between the repeats", "First of the node", "Second of the node"},
                    false});

  // /Kids that lists its own node and the catalog besides the page.
  shapes.push_back({"kids-with-self-and-catalog",
                    TreeFile("<</Type/Pages/Kids[2 0 R 1 0 R 4 0 R]/Count 3>>", {Page(2, 5, 3), Content("Only page")}),
                    {"Only page"}, false});

  // Leaves that are pages in all but their form: one whose /Type says
  // something else, one written as a stream, one whose dictionary is opened
  // twice.
  shapes.push_back({"page-with-wrong-type",
                    TreeFile("<</Type/Pages/Kids[4 0 R 6 0 R]/Count 2>>",
                             {Page(2, 5, 3), Content("Typed as a page"),
                              "<</Type/Template/Parent 2 0 R/MediaBox[0 0 300 300]/Resources<</Font<</F1 3 0 R>>>>"
                              "/Contents 7 0 R>>",
                              Content("Typed as a template")}),
                    {"Typed as a page", "Typed as a template"}});
  shapes.push_back({"page-written-as-a-stream",
                    TreeFile("<</Type/Pages/Kids[4 0 R]/Count 1>>",
                             {StreamBody(Page(2, 5, 3).substr(2, Page(2, 5, 3).size() - 4), ""),
                              Content("A page written as a stream")}),
                    {"A page written as a stream"}});
  // Leaves that say they are a node (without /Kids) or give /Type as no
  // name: pages, as their readers list them.
  shapes.push_back({"leaves-typed-otherwise",
                    TreeFile("<</Type/Pages/Kids[4 0 R 6 0 R]/Count 2/MediaBox[0 0 300 300]>>",
                             {"<</Type/Pages/Parent 2 0 R/Resources<</Font<</F1 3 0 R>>>>/Contents 5 0 R>>",
                              Content("Typed as a node"),
                              "<</Type(Page)/Resources<</Font<</F1 3 0 R>>>>/Contents 7 0 R>>",
                              Content("Typed by a string")}),
                    {"Typed as a node", "Typed by a string"}});
  // A font listed in /Kids beside the page stays the page's font (qpdf
  // lists it as a page of its own, and overwrites its /Type).
  shapes.push_back({"font-listed-in-kids",
                    TreeFile("<</Type/Pages/Kids[4 0 R 3 0 R]/Count 2>>", {Page(2, 5, 3), Content("Beside a font")}),
                    {"Beside a font"}, false});
  shapes.push_back({"page-dictionary-opened-twice",
                    TreeFile("<</Type/Pages/Kids[4 0 R]/Count 1>>",
                             {"<<\n" + Page(2, 5, 3) + "\n>>", Content("Opened twice")}),
                    {"Opened twice"}});

  // A page three hundred nodes deep: a copy holds the tree flat.
  shapes.push_back(DeepTreeShape(300));

  // A node without /Count behind a cross-reference table whose /Prev names
  // the table itself.
  {
    std::string bytes = TreeFile("<</Type/Pages/Kids[4 0 R]>>", {Page(2, 5, 3), Content("Behind a looping table")});
    const size_t start = bytes.rfind("startxref\n") + 10;
    const std::string at = bytes.substr(start, bytes.find('\n', start) - start);
    bytes.replace(bytes.rfind("/Root 1 0 R"), 11, "/Root 1 0 R/Prev " + at);
    shapes.push_back({"no-count-behind-looping-prev", bytes, {"Behind a looping table"}});
  }

  // An update whose cross-reference stream places the page in an object
  // stream of its own while the catalog's page tree stays in an object
  // stream of the first section. The objects carry numbers far beyond the
  // size of the file.
  {
    constexpr int64_t n = 300000;
    StreamSections file;
    file.Add(n + 1, "<</Type/Catalog/Pages " + std::to_string(n + 2) + " 0 R>>");
    file.Add(n + 5, kFont);
    file.AddObjectStream(n + 10, {{n + 2, "<</Type/Pages/Kids[" + std::to_string(n + 3) + " 0 R]/Count 1>>"},
                                  {n + 3, "<</Type/Page/Parent " + std::to_string(n + 2) + " 0 R/MediaBox[0 0 300 300]>>"}});
    const size_t first = file.EndSection(n + 9, "/Root " + std::to_string(n + 1) + " 0 R");
    file.Add(n + 4, Content("Added by the update"));
    file.AddObjectStream(n + 11, {{n + 3, "<</Type/Page/Parent " + std::to_string(n + 2) +
                                              " 0 R/MediaBox[0 0 300 300]/Resources<</Font<</F1 " +
                                              std::to_string(n + 5) + " 0 R>>>>/Contents " + std::to_string(n + 4) +
                                              " 0 R>>"}});
    file.EndSection(n + 12, "/Root " + std::to_string(n + 1) + " 0 R/Prev " + std::to_string(first));
    shapes.push_back({"update-with-object-streams", file.Bytes(), {"Added by the update"}, true, false});
  }

  // A sound hybrid update whose stream (/XRefStm) names in its own /Prev
  // the table that the update's /Prev names; behind the first table stands
  // an empty object of the content's number, which no section lists.
  {
    std::string bytes = TreeFile("<</Type/Pages/Kids[4 0 R]/Count 1>>", {Page(2, 5, 3), Content("Behind a hybrid update")});
    const std::string first = bytes.substr(bytes.rfind("startxref\n") + 10);
    const std::string prev = first.substr(0, first.find('\n'));
    bytes += "5 0 obj\n<<>>\nendobj\n";
    const size_t root = bytes.size();
    bytes += "2 0 obj\n<</Type/Pages/Kids[4 0 R]/Count 1/MediaBox[0 0 300 300]>>\nendobj\n";
    const size_t stream = bytes.size();
    bytes += "6 0 obj\n" +
             StreamBody("/Type/XRef/Size 7/W[1 4 2]/Index[2 1 6 1]/Prev " + prev,
                        StreamRow(1, int64_t(root), 0) + StreamRow(1, int64_t(stream), 0)) +
             "\nendobj\n";
    const size_t table = bytes.size();
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", root);
    bytes += std::string("xref\n2 1\n") + entry + "trailer\n<</Size 7/Root 1 0 R/Prev " + prev + "/XRefStm " +
             std::to_string(stream) + ">>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    shapes.push_back({"hybrid-stream-names-the-older-table", bytes, {"Behind a hybrid update"}, true, false});
  }

  // A link whose appearance names an object the file does not hold: the
  // number is the one the first free number after the file's objects and
  // a copy's information dictionary, which a rewrite gives its own
  // metadata stream. A stray word in its border style is the damage that
  // has a running converter rewrite the file.
  {
    ReaderShape shape{"appearance-names-no-object",
                      TreeFile("<</Type/Pages/Kids[4 0 R]/Count 1>>",
                               {"<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Resources<</Font<</F1 3 0 R>>>>"
                                "/Contents 5 0 R/Annots[6 0 R]>>",
                                Content("Link with a lost appearance"),
                                "<</Type/Annot/Subtype/Link/Rect[1 1 299 299]/BS<</W 2/S/S stray>>/C[0 0 0]"
                                "/AP<</N 8 0 R>>/A<</S/URI/URI(https://example.org/)>>>>"}),
                      {"Link with a lost appearance"}};
    shape.linkBorder = true;
    shapes.push_back(shape);
  }

  // The page's container says no /Type /ObjStm, though its /N and /First
  // say how to read it.
  {
    StreamSections file;
    file.Add(1, "<</Type/Catalog/Pages 2 0 R>>");
    file.Add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    file.Add(4, Content("In an untyped stream"));
    file.Add(5, kFont);
    file.AddObjectStream(6, {{3, Page(2, 4, 5)}}, "");
    file.EndSection(7, "/Root 1 0 R");
    shapes.push_back({"object-stream-without-type", file.Bytes(), {"In an untyped stream"}});
  }

  // The page's entry names a container that is no object stream; the page
  // stands in another object stream, which the scan of the file finds.
  {
    StreamSections file;
    file.Add(1, "<</Type/Catalog/Pages 2 0 R>>");
    file.Add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    file.Add(4, Content("Found by the scan"));
    file.Add(5, kFont);
    file.Add(6, "<</Type/Foo>>");
    file.AddObjectStream(8, {{3, Page(2, 4, 5)}});
    file.Entry(3, 2, 6, 0);
    file.EndSection(7, "/Root 1 0 R");
    shapes.push_back({"entry-names-no-object-stream", file.Bytes(), {"Found by the scan"}, false});
  }

  // Pages whose /Contents name objects the file lacks: an array naming one,
  // the reference itself, and an array naming one beside the page's own
  // stream; the table is not where startxref says, so the file is read by
  // a scan (the reader repairs it, and a converter rewrites it). qpdf reads
  // the file with warnings: pages without contents, the third with its text.
  // The same with null beside the stream, which qpdf refuses outright.
  for (const auto& [name, third] : {std::pair{"contents-name-no-object", "[92 0 R 7 0 R]"},
                                    std::pair{"contents-array-holds-null", "[null 7 0 R]"}}) {
    std::string bytes = TreeFile("<</Type/Pages/Kids[4 0 R 5 0 R 6 0 R]/Count 3>>",
                                 {"<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents[90 0 R]>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 91 0 R>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Resources<</Font<</F1 3 0 R>>>>"
                                  "/Contents" + std::string(third) + ">>",
                                  Content("Beside the lost contents")});
    const size_t start = bytes.rfind("startxref\n") + 10;
    bytes.replace(start, bytes.find('\n', start) - start, "12");
    ReaderShape shape{name, bytes, {"", "", "Beside the lost contents"}};
    shape.qpdfListsThePages = std::string(name) == "contents-name-no-object";
    shapes.push_back(shape);
  }

  // The root written directly in the catalog, and a node written directly
  // in its /Kids.
  shapes.push_back({"nodes-given-directly",
                    TreeFile("<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Resources<</Font<</F1 3 0 R>>>>"
                             "/Contents 4 0 R>>",
                             {Content("Below direct nodes")},
                             "<</Type/Catalog/Pages<</Type/Pages/Kids[<</Type/Pages/Kids[2 0 R]/Count 1>>]/Count 1>>>>"),
                    {"Below direct nodes"}, false});

  // The catalog's /Pages is the page itself.
  shapes.push_back({"catalog-pages-is-a-page",
                    TreeFile("<</Type/Page/MediaBox[0 0 300 300]/Resources<</Font<</F1 3 0 R>>>>/Contents 4 0 R>>",
                             {Content("Single page tree")}),
                    {"Single page tree"}, false});
  // The same page without /Type: its page keys make it one.
  shapes.push_back({"catalog-pages-is-an-untyped-page",
                    TreeFile("<</MediaBox[0 0 300 300]/Resources<</Font<</F1 3 0 R>>>>/Contents 4 0 R>>",
                             {Content("Untyped single page")}),
                    {"Untyped single page"}, false});

  // Printer control data before the header, which every reader looks for
  // through the first KiB; the offsets count from the header. A sound file:
  // one with a table and one with a cross-reference stream.
  {
    std::string printerData = "\x1B%-12345X";
    while (printerData.size() < 700) printerData += "@PJL SET PERSONALITY = PDF\r\n";
    printerData += "@PJL ENTER LANGUAGE = PDF\r\n";
    shapes.push_back({"header-after-printer-data",
                      printerData + TreeFile("<</Type/Pages/Kids[4 0 R]/Count 1>>",
                                             {Page(2, 5, 3), Content("Behind printer data")}),
                      {"Behind printer data"}, true, false});
    StreamSections file;
    file.Add(1, "<</Type/Catalog/Pages 2 0 R>>");
    file.Add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    file.Add(3, Page(2, 4, 5));
    file.Add(4, Content("Streamed behind printer data"));
    file.Add(5, kFont);
    file.EndSection(6, "/Root 1 0 R");
    shapes.push_back({"header-after-printer-data-with-stream", printerData + file.Bytes(),
                      {"Streamed behind printer data"}, true, false});
  }
  return shapes;
}

ReaderShape DeepTreeShape(int levels) {
  std::vector<std::string> bodies{Content("Below the nodes")};
  for (int level = 1; level < levels; ++level) {
    const int number = 4 + level, parent = level == 1 ? 2 : number - 1;
    const std::string given = level == levels / 2 ? "/MediaBox[0 0 300 300]/Resources<</Font<</F1 3 0 R>>>>" : "";
    bodies.push_back("<</Type/Pages/Parent " + std::to_string(parent) + " 0 R/Kids[" + std::to_string(number + 1) +
                     " 0 R]/Count 1" + given + ">>");
  }
  bodies.push_back("<</Type/Page/Parent " + std::to_string(4 + levels - 1) + " 0 R/Contents 4 0 R>>");
  return {"page-tree-" + std::to_string(levels) + "-levels-deep",
          TreeFile("<</Type/Pages/Kids[5 0 R]/Count 1>>", bodies), {"Below the nodes"}};
}

ReaderShape HybridFileShape() {
  std::string bytes = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> at;
  auto add = [&bytes, &at](int number, const std::string& body) {
    at[number] = bytes.size();
    bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<</Type/Catalog/Pages 2 0 R>>");
  add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  add(4, Content("Placed by the stream"));
  add(5, kFont);
  const std::string head = "3 0 ";
  add(6, StreamBody("/Type/ObjStm/N 1/First " + std::to_string(head.size()), head + Page(2, 4, 5)));
  // The page in object stream 6, and the stream itself.
  const size_t stream = bytes.size();
  add(7, StreamBody("/Type/XRef/Size 8/W[1 4 2]/Index[3 1 7 1]", StreamRow(2, 6, 0) + StreamRow(1, int64_t(stream), 0)));
  const size_t table = bytes.size();
  bytes += "xref\n0 8\n0000000000 65535 f \n";
  for (int n = 1; n < 8; ++n) {
    char entry[24];
    if (n == 3) {
      std::snprintf(entry, sizeof entry, "0000000000 65535 f \n");
    } else {
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at[n]);
    }
    bytes += entry;
  }
  bytes += "trailer\n<</Size 8/Root 1 0 R/XRefStm " + std::to_string(stream) + ">>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
  return {"hybrid-page-free-in-table", bytes, {"Placed by the stream"}, true, false};
}

void ExpectWholeCopy(const ReaderShape& shape, const std::string& copy) {
  const int pages = int(shape.pageTexts.size());
  ExpectQpdfClean(copy);
  EXPECT_EQ(PdfInfo(copy)["Pages"], std::to_string(pages));
  EXPECT_EQ(QpdfListedPages(copy), pages);
  EXPECT_EQ(QpdfPageCount(copy), pages);
  for (int p = 1; p <= pages; ++p) EXPECT_EQ(PdfPageText(copy, p), shape.pageTexts[size_t(p - 1)]);
  // A viewer finds the text of a font without /Subtype, but draws nothing.
  const std::string fonts = Run({"/usr/bin/pdffonts", copy}).output;
  EXPECT_NE(fonts.find(" Type 1"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("unknown"), std::string::npos) << fonts;
  if (shape.linkBorder) {
    // The strip along the page's left edge holds the border and nothing else.
    const std::string image = copy + ".border";
    ASSERT_EQ(Run({"/usr/bin/pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png", copy, image}).code, 0);
    const std::string ink =
        Run({"/usr/bin/convert", image + ".png", "-crop", "4x200+0+50", "-format", "%[fx:mean]", "info:"}).output;
    char* end = nullptr;
    const double mean = std::strtod(ink.c_str(), &end);
    ASSERT_NE(end, ink.c_str()) << ink;
    EXPECT_LT(mean, 0.95) << "no border drawn in " << copy;
  }
}

ReaderShape FindReaderShape(const std::string& name) {
  for (ReaderShape& shape : ReaderShapes())
    if (shape.name == name) return shape;
  ADD_FAILURE() << "no reader shape " << name;
  return {};
}

}  // namespace tessatest
