// Form-data files (FDF, XFDF, XML) and the field script imitations.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "pdf/core/FDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "tests/support/PdfCorpus.h"

namespace {

using namespace pdfcore;
using namespace tessatest;

using Entries = std::vector<std::pair<std::string, std::string>>;

// The fields text brings its own brackets, as it follows /Fields directly; the extra text lands
// between object 1 and the trailer. No cross-reference table is written, so the reader has to find
// the objects without one.
std::string Fdf(const std::string& fields, const std::string& more = "") {
  return "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<</FDF<</Fields" + fields + ">>>>\nendobj\n" + more +
         "trailer\n<</Root 1 0 R>>\n%%EOF\n";
}

// Keeps the reader's order, so comparing the result also checks the sorting.
Entries Entries_(const TFDFReader& r) {
  Entries out;
  for (int i = 0; i < r.FieldCount; ++i) out.emplace_back(r.GetFieldName(i), r.GetFieldValue(i));
  return out;
}

TEST(FDFReader, FieldsOfAnFdf) {
  // A group is an entry of its own beside its kids, with "" where it has no /V: "a" with the kids
  // "d" and "b" gives a, a.b and a.d, sorted although "d" stands first in the file. A kid without
  // /T adds no part to the name, so x below it is a.x.
  struct Case {
    const char* what;
    std::string file;
    Entries expected;
  } cases[] = {
      {"kids joined with dots, sorted", Fdf("[<</T(a)/Kids[<</T(d)/V/Off>> <</T(b)/V(1)>>]>>]"),
       {{"a", ""}, {"a.b", "1"}, {"a.d", "Off"}}},
      {"a kid without a name passes its parent's on",
       Fdf("[<</T(a)/Kids[<</Kids[<</T(x)/V(7)>>]>>]>>]"), {{"a", ""}, {"a.x", "7"}}},
      {"a choice of several gives no value", Fdf("[<</T(m)/V[(x)(y)]>>]"), {{"m", ""}}},
      {"names differing in case are one, the later wins", Fdf("[<</T(Name)/V(1)>> <</T(name)/V(2)>>]"),
       {{"name", "2"}}},
      {"references in /Fields are not followed; later objects add nothing",
       Fdf("[2 0 R <</T(b)/V(1)>>]", "2 0 obj\n<</T(a)/V(x)>>\nendobj\n3 0 obj\n<</Fields[<</T(c)>>]>>\nendobj\n"),
       {{"b", "1"}}},
      {"UTF-16 names and values arrive as text", Fdf("[<</T<FEFF00E9>/V<FEFF20AC0031>>>]"), {{"\xC3\xA9", "\xE2\x82\xAC" "1"}}},
      {"no FDF dictionary", "%FDF-1.2\n1 0 obj\n<</Other 1>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n", {}},
      {"a cross-reference table that lies is not used",
       Fdf("[<</T(z)/V(9)>>]") + "xref\n0 2\n0000000000 65535 f \n0000099999 00000 n \nstartxref\n1\n", {{"z", "9"}}},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    tessatest::WriteWholeFile(dir / "f.fdf", c.file);
    TFDFReader reader(dir / "f.fdf");
    reader.ReadFields();
    EXPECT_EQ(Entries_(reader), c.expected) << c.what;
  }
}

TEST(FDFReader, AccessorsAndNamesIgnoringCase) {
  TempFolder dir;
  tessatest::WriteWholeFile(dir / "f.fdf", Fdf("[<</T(a)/Kids[<</T(b)/V(1)>>]>>]"));
  TFDFReader reader(dir / "f.fdf");
  reader.ReadFields();
  EXPECT_EQ(reader.GetFieldValueByName("A.B"), "1");
  EXPECT_EQ(reader.GetFieldValueByName("a.c"), "");
  // The list is "a" and "a.b": a negative index counts as 0, and one at or past FieldCount gives
  // "".
  EXPECT_EQ(reader.GetFieldName(-5), "a");
  EXPECT_EQ(reader.GetFieldName(reader.FieldCount), "");
  EXPECT_EQ(reader.GetFieldValue(99), "");
}

TEST(FDFReader, OtherFilesFallBackToXml) {
  TempFolder dir;
  tessatest::WriteWholeFile(dir / "f.xfdf",
            "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
            "<field name=\"name\"><value>Ann</value></field><field name=\"addr.city\"><value>Oslo</value></field>"
            "</fields></xfdf>");
  TFDFReader reader(dir / "f.xfdf");
  try {
    reader.ReadFields();
    // Reached only when ReadFields does not raise, which would hide the signal that the file is no
    // FDF.
    ADD_FAILURE() << "an XFDF read as FDF";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("FDF header signature not found."), std::string::npos) << e.what();
  }
  // The same reader object must still be usable after the failed FDF read.
  reader.ReadXMLFields();
  // XML names gain an index for each part, so "addr.city" is listed as "addr[0].city[0]"; sorting
  // puts it before "name[0]", which came first in the file.
  EXPECT_EQ(Entries_(reader), (Entries{{"addr[0].city[0]", "Oslo"}, {"name[0]", "Ann"}}));

  // Turns the raised error into its kind. A read that raises nothing gives General, which none of
  // the comparisons below expects, so it fails them too.
  auto kindOf = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const pdfbase::EPDFError& e) {
      return e.Kind;
    }
    return pdfbase::TPDFErrorKind::General;
  };
  TFDFReader missing(dir / "none.fdf");
  EXPECT_EQ(kindOf([&] { missing.ReadFields(); }), pdfbase::TPDFErrorKind::ResourceMissing);
  EXPECT_EQ(kindOf([&] { missing.ReadXMLFields(); }), pdfbase::TPDFErrorKind::ResourceMissing);
  EXPECT_EQ(missing.FieldCount, 0);
  // The closing tags do not match; such a file counts as Damaged, unlike an absent one, and leaves
  // no fields behind.
  tessatest::WriteWholeFile(dir / "bad.xml", "<a><b></a>");
  TFDFReader bad(dir / "bad.xml");
  EXPECT_EQ(kindOf([&] { bad.ReadXMLFields(); }), pdfbase::TPDFErrorKind::Damaged);
  EXPECT_EQ(bad.FieldCount, 0);
}

// ---- field scripts ------------------------------------------------------------------------------

using Format = void (*)(TPDFDictionary*, const std::string&, std::string&);

TEST(FieldScripts, FormatsAsTheStandardScriptsDo) {
  // For "-1234.5" and AFNumber_Format(2, 2, 3, 0, " EUR", false): 2 decimals give 1234.50,
  // separator style 2 makes it 1.234,50, the currency goes behind, and negative style 3 adds
  // escaped parentheses and the red marker. Style 1 gives the marker without a sign. A euro sign
  // comes out as "*#*#*#", a pound sign as UTF-8 text. Halves round away from zero: 0.125 gives
  // 0.13. A statement with too few arguments, an unknown format number or an impossible date gives
  // "".
  struct Case {
    Format routine;
    const char* value;  // nullptr: the field has no /V
    std::string statement, expected;
  } cases[] = {
      {FormatAFNumber, "1234567.6", "AFNumber_Format(0, 1, 0, 0, \"\", false)", "1234568"},
      {FormatAFNumber, "5", "AFNumber_Format(2, 0, 1, 0, \"\\u20AC\", true)", "*#*#*#5.00#B*L*A*C*K#"},
      {FormatAFNumber, "3", "AFNumber_Format(2, 0, 0, 0, \"\\u00A3\", true)", "\xC2\xA3" "3.00"},
      {FormatAFNumber, "3", "AFNumber_Format(2, 0, 0, 0, \"\")", ""},
      {FormatAFNumber, nullptr, "AFNumber_Format(2, 0, 0, 0, \"\", false)", ""},
      {FormatAFNumber, "1234.5", "AFNumber_Format(2, 0, 0, 0, \"$\", true)", "$1,234.50"},
      {FormatAFNumber, "-1234.5", "AFNumber_Format(2, 0, 0, 0, \"$\", true)", "$-1,234.50"},
      {FormatAFNumber, "-1234.5", "AFNumber_Format(2, 2, 3, 0, \" EUR\", false)", "\\(1.234,50 EUR\\)#R*E*D#"},
      {FormatAFNumber, "-1234.5", "AFNumber_Format(2, 3, 1, 0, \"\", false)", "1234,50#R*E*D#"},
      // The layout's own parentheses and a backslash of the currency text are
      // escaped for a literal string.
      {FormatAFNumber, "-1234.56", "afnumber_format(2, 0, 0, 0, \"\", false)", "\\(1,234.56\\)"},
      {FormatAFNumber, "7", "AFNumber_Format(0, 0, 0, 0, \"C\\\", false)", "7C\\\\"},
      {FormatAFNumber, "0.125", "AFNumber_Format(2, 0, 0, 0, \"\", false)", "0.13"},
      {FormatAFNumber, "-0.125", "AFNumber_Format(2, 1, 2, 0, \"\", false)", "\\(0.13\\)"},
      // Hostile arguments are bounded.
      {FormatAFNumber, "1", "AFNumber_Format(1000000000, 0, 0, 0, \"\", false)", "1.000000000000000"},
      {FormatAFNumber, "1", "AFNumber_Format(-4, 0, 0, 0, \"\", false)", "1"},
      {FormatAFNumber, "1", "AFNumber_Format(0, 0, 0, 0, \"\\u110000\", true)", "$1"},
      {FormatAFNumber, "1", "AFNumber_Format(0, 0, 0, 0, \"\\uD800\", true)", "$1"},
      {FormatAFNumber, "1e20", "AFNumber_Format(0, 1, 0, 0, \"\", false)", "1" + std::string(20, '0')},
      {FormatAFPercent, "abc", "AFPercent_Format(0, 0)", "0%"},
      {FormatAFPercent, "0.125", "AFPercent_Format(1, 0)", "12.5%"},
      {FormatAFPercent, "12.5", "AFPercent_Format(0, 0)", "1,250%"},
      {FormatAFPercent, "0.5", "AFPercent_Format(1)", ""},
      {FormatAFSpecial, "123456789", "AFSpecial_Format(0)", "12345"},
      {FormatAFSpecial, "123456789", "AFSpecial_Format(1)", "12345-6789"},
      {FormatAFSpecial, "1234567", "AFSpecial_Format(2)", "123-4567"},
      {FormatAFSpecial, "(555) 123-4567", "AFSpecial_Format(2)", "\\(555\\) 123-4567"},
      {FormatAFSpecial, "123456789", "AFSpecial_Format(3)", "123-45-6789"},
      {FormatAFSpecial, "123456789", "AFSpecial_Format(4)", ""},
      {FormatAFDate, "3/5/2007", "AFDate_Format(1)", "3/5/07"},
      {FormatAFDate, "3/5/2007", "AFDate_Format(2)", "03/05/07"},
      {FormatAFDate, "3/5/2007", "AFDate_Format(6)", "05-Mar-07"},
      {FormatAFDate, "3/5/2007", "AFDate_Format(11)", "March 5, 2007"},
      {FormatAFDate, "3/5/2007 14:05", "AFDate_Format(12)", "3/5/07 2:05 pm"},
      {FormatAFDate, "3/5/2007 14:05", "AFDate_Format(13)", "3/5/07 14:05"},
      {FormatAFDate, "3/5/2007", "AFDate_Format(14)", ""},
      {FormatAFDate, "2/30/2007", "AFDate_Format(1)", ""},
      {FormatAFDate, "soon", "AFDate_Format(1)", ""},
      {FormatAFDateEx, "3/5/2007 9:30 AM", "AFDate_FormatEx(\"dd mmm yyyy tt\")", "05 Mar 2007 am"},
      {FormatAFDateEx, "3/5/2007", "AFDate_FormatEx(\"dddd, mmmm d\")", "Monday, March 5"},
      {FormatAFDateEx, "3/5/2007 14:07", "AFDate_FormatEx(\"h:mm a/p 'at' yy\")", "2:07 p at 07"},
      {FormatAFTime, "14:05", "AFTime_Format(0)", "14:05"},
      {FormatAFTime, "14:05", "AFTime_Format(1)", "2:05 pm"},
      {FormatAFTime, "14:05:09", "AFTime_Format(3)", "2:05:09 pm"},
      {FormatAFTime, "14:05", "AFTime_Format(7)", ""},
  };
  for (const Case& c : cases) {
    auto* field = new TPDFDictionary();
    // The value is stored as a string even where it looks like a number, so the routines have to
    // parse it.
    if (c.value) field->SetValue("V", MakePDFObject<TPDFString>(c.value));
    // Starts with text so that an expected "" proves the routine cleared it and did not merely
    // leave it alone.
    std::string text = "unchanged";
    c.routine(field, c.statement, text);
    EXPECT_EQ(text, c.expected) << c.statement << " on " << (c.value ? c.value : "(none)");
    // The field was never added to a document, so the test has to release it.
    ReleasePDFObject(field);
  }
}

TEST(FieldScripts, MasksAndSplits) {
  // The value's dots are skipped and the punctuation is taken from the mask.
  EXPECT_EQ(ApplyFormatMask("(999) 999-9999", "555.123.4567"), "(555) 123-4567");
  // The mask stops when the value runs out, so no hyphen is left at the end.
  EXPECT_EQ(ApplyFormatMask("99999-9999", "12345"), "12345");
  // After ">" the three A places take letters in upper case, skipping the 1: XBC. After "<" the
  // next A gives d. "=" ends the case change, "?" takes E as it is, and "*" takes the rest, fgh.
  EXPECT_EQ(ApplyFormatMask(">AAA<A=?*", "x1bcDEfgh"), "XBCdEfgh");
  std::vector<std::string> pieces;
  SplitToStringList(",", "a,,b,", &pieces);
  // Empty pieces are kept, also the one after the last separator.
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "", "b", ""}));
  SplitToStringList(",", "", &pieces);
  SplitToStringList("", "x", &pieces);
  SplitToStringList(",", "x", nullptr);
  // An empty text, an empty separator and a null list are accepted, and the four pieces from
  // before are still there.
  EXPECT_EQ(pieces.size(), 4u);
  EXPECT_EQ(DecodeUnicodeEscapes("\\u0041\\66\\ x \\uzz"), "AB$$");
}

// A writer whose form holds the fields given (name -> /V text, "" for no
// /V), plus a group p with a kid q, and a field whose kids loop.
std::unique_ptr<TPDFWriter> FormWriter(const std::map<std::string, std::string>& values) {
  auto w = TPDFWriter::CreateInMemory();
  auto* fields = new TPDFArray();
  for (const auto& [name, value] : values) {
    auto* f = new TPDFDictionary();
    // The whole name goes into /T of one top-level field; only the group p below has a real parent
    // and kid.
    f->SetValue("T", MakePDFObject<TPDFString>(name));
    if (!value.empty()) f->SetValue("V", MakePDFObject<TPDFString>(value));
    fields->Add(PPDFObject(f));
  }
  auto* loop = new TPDFDictionary();
  loop->SetObjNum(2);
  loop->SetValue("T", MakePDFObject<TPDFString>("loop"));
  auto* kids = new TPDFArray();
  // The kid is a reference to object 2, the loop field itself, so a name search that follows kids
  // without a bound would not end.
  kids->Add(TPDFIndirectObject::CreateIndirect(2));
  loop->SetValue("Kids", PPDFObject(kids));
  // The loop field has to be an object of the writer for the reference to number 2 to resolve.
  w->AddObject(loop, false);
  fields->Add(TPDFIndirectObject::CreateIndirect(2));
  auto* group = new TPDFDictionary();
  group->SetValue("T", MakePDFObject<TPDFString>("p"));
  auto* groupKids = new TPDFArray();
  auto* kid = new TPDFDictionary();
  kid->SetValue("T", MakePDFObject<TPDFString>("q"));
  // The value is a name object and not a string, so reading p.q also covers that type.
  kid->SetValue("V", MakePDFObject<TPDFName>("4"));
  groupKids->Add(PPDFObject(kid));
  group->SetValue("Kids", PPDFObject(groupKids));
  fields->Add(PPDFObject(group));
  auto* form = new TPDFDictionary();
  form->SetObjNum(1);
  form->SetValue("Fields", PPDFObject(fields));
  w->AddObject(form, false);
  // With the form set on the writer, the calculation finds the fields by name.
  w->AcroForm = form;
  return w;
}

TEST(FieldScripts, SimpleCalculations) {
  // A field that is not there counts as 0 but is still counted: the average of a = 2 and an absent
  // b is 2 / 2 = 1. Text that is no number leaves a product alone, so 5 and "x" give 5. p.q brings
  // its name value, 1.25 + 4 = 5.25, and "A" finds the field a. The search for loop.x must end and
  // add nothing. An unknown function or a missing name array gives "0".
  struct Case {
    std::map<std::string, std::string> fields;
    std::string statement, expected;
  } cases[] = {
      {{{"a", "2"}}, "AFSimple_Calculate(\"SUM\", new Array (\"a\", \"b\"))", "2"},
      {{{"a", "2"}}, "AFSimple_Calculate(\"AVG\", new Array (\"a\", \"b\"))", "1"},
      {{{"a", "5"}, {"b", "3"}}, "AFSimple_Calculate(\"MIN\", new Array (\"a\", \"b\"))", "3"},
      {{{"a", "5"}, {"b", "3"}}, "AFSimple_Calculate(\"MAX\", new Array (\"b\", \"a\"))", "5"},
      {{{"a", "5"}, {"b", "x"}}, "AFSimple_Calculate(\"PRD\", new Array (\"a\", \"b\"))", "5"},
      {{{"a", "-.5"}, {"b", "1"}}, "afsimple_calculate(\"SUM\", new Array (\"A\", \"b\"))", "0.5"},
      {{{"a", "1.25"}}, "AFSimple_Calculate(\"SUM\", new Array (\"a\", \"p.q\"))", "5.25"},
      {{{"a", "2"}}, "AFSimple_Calculate(\"SUM\", new Array (\"loop.x\", \"a\"))", "2"},
      {{{"a", "2"}}, "AFSimple_Calculate(\"XYZ\", new Array (\"a\"))", "0"},
      {{{"a", "2"}}, "AFSimple_Calculate(\"SUM\")", "0"},
  };
  for (const Case& c : cases) {
    auto w = FormWriter(c.fields);
    std::string text;
    // No field is passed, as these calculations take their input from the form and the statement
    // alone.
    CalculateAFSimple(w.get(), nullptr, c.statement, text);
    EXPECT_EQ(text, c.expected) << c.statement;
  }
}

}  // namespace
