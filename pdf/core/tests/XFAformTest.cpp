// XFA form data: reading datasets, XFDF and plain XML; writing the data
// back into a PDF, judged by xmllint and qpdf.
#include <gtest/gtest.h>

#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/core/XFAform_unit.h"
#include "tests/support/PdfCorpus.h"

namespace {

using namespace pdfcore;
using namespace tessatest;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Tests form data in two stages. Loading turns datasets, XFDF or plain XML into an ordered list of
// indexed paths with values, which is compared as pairs or written out again as XML. Storing
// starts from a small PDF built in memory: its objects are copied to a writer, the values set on
// the form are merged into its XFA data, and the saved file is checked by qpdf. A Python script
// then extracts the resulting XFA stream, which the tests search for the expected text.
Entries Read(const std::string& xml) {
  TXfaForm form;
  form.LoadFromString(xml);
  Entries out;
  for (int i = 0; i < form.FieldCount; ++i) out.emplace_back(form.GetFieldName(i), form.GetFieldValue(i));
  return out;
}

// xmllint's verdict on a text.
tessatest::RunResult Lint(const std::string& xml) {
  TempFolder dir;
  tessatest::WriteWholeFile(dir / "x.xml", xml);
  // --noout leaves just the messages in the output and --nonet forbids network access; exit code 0
  // means well-formed.
  return tessatest::Run({"/usr/bin/xmllint", "--noout", "--nonet", dir / "x.xml"});
}

const char* const kPacket =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<name>Ann</name><name>Bob</name><city/></form1></xfa:data></xfa:datasets>";

TEST(XfaForm, ReadsEachKindOfData) {
  // Each step of a path carries an index counted among siblings of the same name, so two name
  // elements become name[0] and name[1]. The datasets and data wrappers do not show in the path,
  // but the root of plain XML does. In XFDF a dotted name makes levels, while nested field
  // elements do not.
  struct Case {
    const char* what;
    std::string xml;
    Entries expected;
  } cases[] = {
      {"datasets packet", kPacket,
       {{"form1[0].name[0]", "Ann"}, {"form1[0].name[1]", "Bob"}, {"form1[0].city[0]", ""}}},
      {"whitespace between elements is no value",
       "<xfa:data>\n  <f>\n    <a>1</a>\n  </f>\n</xfa:data>", {{"f[0].a[0]", "1"}}},
      {"xfdf dotted name", "<xfdf><fields><field name=\"a.b\"><value>1</value></field></fields></xfdf>",
       {{"a[0].b[0]", "1"}}},
      {"xfdf nesting adds no level",
       "<xfdf><fields><field name=\"a\"><field name=\"b\"><value>2</value></field></field></fields></xfdf>",
       {{"a[0]", ""}, {"b[0]", "2"}}},
      {"any xml", "<root><x>1</x><y><z>&amp;&lt;</z></y></root>", {{"root[0].x[0]", "1"}, {"root[0].y[0].z[0]", "&<"}}},
      // Nothing declared in a DTD is read: no file, no expansion.
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE xfdf [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
       "<xfdf><fields><field name=\"a\"><value>&xxe;</value></field></fields></xfdf>",
       {{"a[0]", "&xxe;"}}},
      {"nested entity expansion",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"xxxxxxxxxxxxxxxx\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><d><v>&c;</v></d>",
       {{"d[0].v[0]", "&c;"}}},
  };
  // Predefined entities such as &amp; are decoded, but a reference to a declared one stays in the
  // value as written.
  for (const Case& c : cases) EXPECT_EQ(Read(c.xml), c.expected) << c.what;
}

TEST(XfaForm, IndexAccessorsAreBounded) {
  TXfaForm form;
  form.LoadFromString(kPacket);
  // A negative index counts as 0. The packet has three fields, so FieldCount, 3, is the first
  // index that gives an empty string.
  EXPECT_EQ(form.GetFieldName(-5), "form1[0].name[0]");
  EXPECT_EQ(form.GetFieldValue(-5), "Ann");
  EXPECT_EQ(form.GetFieldName(form.FieldCount), "");
  EXPECT_EQ(form.GetFieldValue(1000), "");
}

TEST(XfaForm, BadXmlRaisesAndLeavesNoFields) {
  // Well formed but nested 100000 deep: the load must raise an error here rather than exhaust the
  // stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  for (const std::string& xml : {std::string("<a><b></a>"), std::string(""), deep}) {
    TXfaForm form;
    EXPECT_THROW(form.LoadFromString(xml), std::exception) << xml.substr(0, 20);
    // A failed load must not leave fields read before the error.
    EXPECT_EQ(form.FieldCount, 0);
  }
  TXfaForm form;
  EXPECT_THROW(form.LoadFromFile("/nonexistent/data.xml"), std::exception);
}

TEST(XfaForm, DataTextAfterASetValue) {
  TXfaForm form;
  form.LoadFromString(kPacket);
  // The name is matched without regard to case: NAME[1] replaces the second name, Bob, and the
  // element takes the new spelling.
  form.SetFieldValue("form1[0].NAME[1]", "Eve & <Co>");
  const std::string xml = form.GetDataXML();
  // Line breaks stand inside the tags, before the closing bracket, so they add no whitespace to
  // any value. City comes out first although it is last in the source.
  EXPECT_EQ(xml,
            "<xfa:data xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"\n><form1\n><city\n/><name\n>Ann</name\n>"
            "<NAME\n>Eve &amp; &lt;Co&gt;</NAME\n></form1\n></xfa:data\n>");
  const tessatest::RunResult lint = Lint(xml);
  EXPECT_EQ(lint.code, 0) << lint.output;
}

TEST(XfaForm, ElevenRowsKeepTheirOrder) {
  // Index 10 is the first with two digits, and sorted as text "r[10]" would come before "r[2]".
  // Eleven rows are the fewest that show this.
  std::string xml = "<xfa:data><t>";
  for (int i = 0; i < 11; ++i) xml += "<r>" + std::to_string(i) + "</r>";
  xml += "</t></xfa:data>";
  TXfaForm form;
  form.LoadFromString(xml);
  ASSERT_EQ(form.FieldCount, 11);
  EXPECT_EQ(form.GetFieldName(10), "t[0].r[10]");
  form.SetFieldValue("t[0].r[10]", "ten");
  std::string expected = "<t\n>";
  for (int i = 0; i < 10; ++i) expected += "<r\n>" + std::to_string(i) + "</r\n>";
  expected += "<r\n>ten</r\n></t\n>";
  EXPECT_NE(form.GetDataXML().find(expected), std::string::npos) << form.GetDataXML();
}

// ---- stored into a PDF ----------------------------------------------------------------------

const char* const kXdpHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\"/></template>";
const char* const kDatasets =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<name>Ann</name><name>Bob</name><city>Oslo</city><note>keep me</note>"
    "<r>0</r><r>1</r><r>2</r><r>3</r><r>4</r><r>5</r><r>6</r><r>7</r><r>8</r>"
    "</form1></xfa:data></xfa:datasets>";
const char* const kXdpTail = "</xdp:xdp>";

std::string Stream(const std::string& data) {
  // Length counts the data alone, not the line break before endstream.
  return "<</Length " + std::to_string(data.size()) + ">>stream\n" + data + "\nendstream";
}

// Object 5 holds the XFA (a stream, or an array of packets 6..8).
std::string XfaPdf(bool asArray, const std::string& datasets) {
  // Object numbers follow from the position in the list: the first string is object 1, the /Root,
  // so a new entry in between would shift the references.
  std::vector<std::string> b = {
      "<</Type/Catalog/Pages 2 0 R/AcroForm 4 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 200]>>",
      "<</Type/Page/Parent 2 0 R>>", "<</Fields[]/XFA 5 0 R>>"};
  if (asArray) {
    // The array alternates packet names and streams. Joined in order, the three streams give the
    // same XML as the single stream below.
    b.push_back("[(preamble) 6 0 R (datasets) 7 0 R (postamble) 8 0 R]");
    b.push_back(Stream(std::string(kXdpHead)));
    b.push_back(Stream(datasets));
    b.push_back(Stream(kXdpTail));
  } else {
    b.push_back(Stream(std::string(kXdpHead) + datasets + kXdpTail));
  }
  return MakePdf(b, "/Root 1 0 R");
}

struct StoreResult {
  int code = 0;
  std::string xfa;  // the decoded stream the data went into
};

StoreResult Store(TempFolder& dir, const std::string& pdf, TXfaForm& form) {
  const std::string input = dir / "in.pdf", output = dir / "out.pdf";
  tessatest::WriteWholeFile(input, pdf);
  StoreResult r;
  {
    // This block destroys reader and writer before qpdf opens the output. The objects must be in
    // the writer before StoreDatasets, which looks for the XFA data there, and Save comes last.
    auto reader = TPDFReader::Create(input, "", false, false);
    reader->LoadAllObjects();
    auto writer = TPDFWriter::Create(output);
    reader->AddAllObjects(writer.get());
    r.code = form.StoreDatasets(writer.get());
    writer->BuildInfoDictionary();
    TSaveStep reached = TSaveStep::Catalog;
    writer->Save(reached);
  }
  const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", output});
  // qpdf exits with 3 for mere warnings, so 0 asks for a file without any.
  EXPECT_EQ(check.code, 0) << check.output;
  // Follows Root, AcroForm and XFA through qpdf's JSON. An XFA array has a "value" where a stream
  // has "stream"; then the element after the name datasets is taken, "u:" being qpdf's mark for
  // text strings. The final decode fails on bytes that are not UTF-8, which shows in the exit
  // code.
  const tessatest::RunResult show = tessatest::Run({"/usr/bin/python3", "-c", R"(
import json, subprocess, sys, base64
j = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", "--json-stream-data=inline", "--decode-level=generalized",
                               sys.argv[1]], capture_output=True).stdout)
objs = j["qpdf"][1]
def get(ref): return objs["obj:" + ref] if isinstance(ref, str) and ref.endswith(" R") else ref
root = get(objs["trailer"]["value"]["/Root"])["value"]
xfa = get(get(root["/AcroForm"])["value"]["/XFA"])
if "value" in xfa:
    arr = xfa["value"]
    xfa = get(arr[arr.index("u:datasets") + 1])
sys.stdout.write(base64.b64decode(xfa["stream"]["data"]).decode())
)", output});
  EXPECT_EQ(show.code, 0) << show.output;
  r.xfa = show.output;
  return r;
}

// The parameter is true for an XFA array and false for a single stream.
class XfaStore : public ::testing::TestWithParam<bool> {};

TEST_P(XfaStore, SetValuesGoOverTheDocumentsData) {
  const bool asArray = GetParam();
  TempFolder dir;
  TXfaForm form;
  // Nothing is loaded into the form first, so all other values in the result must come from the
  // document.
  form.SetFieldValue("form1[0].name[1]", "Eve & <Co>");
  // The document has rows 0 to 8, so indexes 9 and 10 append two new ones.
  form.SetFieldValue("form1[0].r[9]", "nine");
  form.SetFieldValue("form1[0].r[10]", "ten");
  form.SetFieldValue("#subform[0].x[0]", "skipped");
  // XML does not allow the byte 1, which is dropped; 0xFF is not valid UTF-8 and becomes U+FFFD,
  // the bytes EF BF BD.
  form.SetFieldValue("form1[0].city[0]", std::string("Oslo\x01\xFF", 6));
  const StoreResult r = Store(dir, XfaPdf(asArray, kDatasets), form);
  EXPECT_EQ(r.code, 0);
  const tessatest::RunResult lint = Lint(r.xfa);
  EXPECT_EQ(lint.code, 0) << lint.output << r.xfa;
  EXPECT_NE(r.xfa.find("<name>Ann</name><name>Eve &amp; &lt;Co&gt;</name><city>Oslo\xEF\xBF\xBD</city><note>keep me</note>"
                       "<r>0</r><r>1</r><r>2</r><r>3</r><r>4</r><r>5</r><r>6</r><r>7</r><r>8</r>"
                       "<r>nine</r><r>ten</r>"),
            std::string::npos)
      << r.xfa;
  EXPECT_EQ(r.xfa.find("skipped"), std::string::npos);
  // A single stream keeps its declaration and template around the new data; in an array the
  // datasets packet is rewritten alone and starts with its root element.
  if (!asArray) {
    EXPECT_EQ(r.xfa.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << r.xfa;
    EXPECT_NE(r.xfa.find("<template"), std::string::npos);
  } else {
    EXPECT_EQ(r.xfa.rfind("<xfa:datasets", 0), 0u) << r.xfa;
  }
}

TEST_P(XfaStore, NoDataElementLeavesTheDocumentAlone) {
  const bool asArray = GetParam();
  TempFolder dir;
  TXfaForm form;
  form.SetFieldValue("form1[0].name[0]", "Eve");
  // A datasets element without a data child offers no place for the values: the store returns -1
  // and the packet stays as it was.
  const std::string packet = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"/>";
  const StoreResult r = Store(dir, XfaPdf(asArray, packet), form);
  EXPECT_EQ(r.code, -1);
  EXPECT_NE(r.xfa.find(packet), std::string::npos) << r.xfa;
}

INSTANTIATE_TEST_SUITE_P(StreamAndArray, XfaStore, ::testing::Bool());

TEST(XfaStoreStream, DeclarationNamesTheEncodingWritten) {
  TempFolder dir;
  const std::string xdp = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
                          "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><f>"
                          "<city>Lom\xE9</city><name/></f></xfa:data></xfa:datasets></xdp:xdp>";
  TXfaForm form;
  form.SetFieldValue("f[0].name[0]", "Ren\xC3\xA9");
  const StoreResult r = Store(dir,
                              MakePdf({"<</Type/Catalog/Pages 2 0 R/AcroForm 5 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                       "<</Type/Page/Parent 2 0 R>>", Stream(xdp), "<</Fields[]/XFA 4 0 R>>"},
                                      "/Root 1 0 R"),
                              form);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.xfa.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << r.xfa;
  // The old text is converted along with the declaration: the single byte E9 becomes C3 A9, the
  // same form in which the new value was given.
  EXPECT_NE(r.xfa.find("<city>Lom\xC3\xA9</city><name>Ren\xC3\xA9</name>"), std::string::npos) << r.xfa;
  const tessatest::RunResult lint = Lint(r.xfa);
  EXPECT_EQ(lint.code, 0) << lint.output;
}

TEST(XfaStoreArray, WithoutDatasetsPacketFails) {
  TempFolder dir;
  const std::string input = dir / "in.pdf";
  tessatest::WriteWholeFile(input, MakePdf({"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[]/XFA[(template) 4 0 R]>>>>",
                            "<</Type/Pages/Kids[3 0 R]/Count 1>>", "<</Type/Page/Parent 2 0 R>>",
                            Stream(std::string(kXdpHead) + kXdpTail)},
                           "/Root 1 0 R"));
  auto reader = TPDFReader::Create(input, "", false, false);
  reader->LoadAllObjects();
  TXfaForm form(reader.get());
  // HasXFA tells only that the document has an XFA entry; the array holds a template and no
  // datasets, so storing fails all the same.
  EXPECT_TRUE(form.HasXFA);
  form.SetFieldValue("form1[0].a[0]", "1");
  EXPECT_EQ(form.StoreDatasets(reader.get()), -1);
  TXfaForm none;
  EXPECT_EQ(none.StoreDatasets(nullptr), -1);
}

}  // namespace
