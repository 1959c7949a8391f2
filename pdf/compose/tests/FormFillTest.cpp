// Forms filled from FDF and XFDF data: values, states and choice indexes in
// qpdf's JSON, and appearances that show the values without the viewer's
// help (read back by OCR from a rendering).
#include <gtest/gtest.h>

#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/compose/tests/ComposeTestSupport.h"
#include "pdf/core/PDFReader_unit.h"
#include "tests/support/PdfCorpus.h"

namespace pdfcompose {
namespace {

using namespace testsupport;
using tessatest::MakePdf;
using tessatest::StreamBody;

// A one-page form: text field, check box, list box, and a field whose
// /Kids lists itself. Suffix follows each field name ("[0]" for XML data).
std::string FormPdf(const std::string& suffix) {
  // Builds a field's /T entry, so that one form text serves both the plain and the suffixed names.
  auto t = [&](const std::string& n) { return "/T(" + n + suffix + ")"; };
  // The position in this list is the object number the references use: the catalog is 1, the
  // fields are 5 to 8 and 12, the check box's two appearances 9 and 10. Inserting an object shifts
  // all that follow it.
  return MakePdf(
      {"<</Type/Catalog/Pages 2 0 R/AcroForm 4 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 400]/Annots[5 0 R 6 0 R 7 0 R]>>",
       "<</Fields[5 0 R 6 0 R 7 0 R 8 0 R 12 0 R]/DR<</Font<</Helv 11 0 R>>>>/DA(/Helv 0 Tf 0 g)>>",
       "<</Type/Annot/Subtype/Widget/FT/Tx" + t("name") + "/Rect[20 300 380 360]/DA(/Helv 0 Tf 0 g)/P 3 0 R/F 4>>",
       "<</Type/Annot/Subtype/Widget/FT/Btn" + t("ok") +
           "/Rect[20 250 40 270]/AS/Off/V/Off/AP<</N<</Yes 9 0 R/Off 10 0 R>>>>/P 3 0 R/F 4>>",
       "<</Type/Annot/Subtype/Widget/FT/Ch" + t("pick") +
           "/Opt[[(e1)(First)][(e2)(Second)]]/I[]/V()/Rect[20 100 380 200]/DA(/Helv 40 Tf 0 g)/P 3 0 R/F 4>>",
       "<<" + t("loop") + "/Kids[8 0 R]>>",
       StreamBody("/Type/XObject/Subtype/Form/BBox[0 0 20 20]", "0 0 0 rg 2 2 16 16 re f"),
       StreamBody("/Type/XObject/Subtype/Form/BBox[0 0 20 20]", ""),
       "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
       "<</FT/Tx" + t("huge") + "/Rect[0 0 1e30 20]/DA(/Helv 0 Tf 0 g)>>"},
      "/Root 1 0 R");
}

// Writes form and data into the folder, copies page and fields into a new writer, fills them and
// saves. The result is named after dataName, so two fills in one folder don't overwrite each
// other.
std::string FillForm(const TempFolder& dir, const std::string& suffix, const std::string& dataName,
                     const std::string& data) {
  const std::string input = dir.File("form" + suffix + ".pdf");
  WriteFile(input, FormPdf(suffix));
  WriteFile(dir.File(dataName), data);
  const std::string out = dir.File("filled-" + dataName + ".pdf");
  auto reader = pdfcore::TPDFReader::Create(input, "", false, false);
  reader->LoadAllObjects();
  auto w = TPDFWriter::Create(out);
  reader->AddPage(w.get(), 1);
  reader->AddFormFields(w.get());
  // The source is gone before the filling starts, so the fill has to work from what was copied
  // into the writer.
  reader.reset();
  {
    // The creator's scope ends before the save.
    TPDFCreator c(w.get());
    EXPECT_EQ(c.FillFormFromFile(dir.File(dataName)), -1);  // no XFA
  }
  Save(*w);
  const ToolResult check = RunTool({"/usr/bin/qpdf", "--check", out});
  EXPECT_EQ(check.code, 0) << check.output;
  return out;
}

// Prints one line for each object with an /FT: type, value, appearance state, choice indexes, and
// the kind of normal appearance. In qpdf's JSON a reference is a string, so a string /N means a
// single stream and a dictionary means one stream per state. A missing entry prints as None, and
// text values start with "u:".
std::string Facts(const std::string& path) {
  return Tool({"/usr/bin/python3", "-c", R"(
import json, subprocess, sys
j = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", sys.argv[1]], capture_output=True).stdout)
objs = {k[4:]: v.get("value", v.get("stream", {}).get("dict")) for k, v in j["qpdf"][1].items() if k.startswith("obj:")}
for o in objs.values():
    if isinstance(o, dict) and "/FT" in o:
        ap = o.get("/AP", {}).get("/N")
        print(o["/FT"], o.get("/V"), o.get("/AS"), o.get("/I"), "stream" if isinstance(ap, str) else "states" if ap else None)
)", path});
}

TEST(FormFill, FdfAndXfdfValuesStatesIndexesAndAppearances) {
  TempFolder dir;
  // The loop field makes the walk through /Kids meet the same object again, so finishing at all is
  // part of the check. The huge field has a width of 1e30, and must still get an appearance.
  const std::string fdf = FillForm(dir, "", "data.fdf",
                                   "%FDF-1.2\n1 0 obj<</FDF<</Fields[<</T(name)/V(Hello Form)>><</T(ok)/V/Yes>>"
                                   "<</T(pick)/V(Second)>><</T(loop)/V(x)>><</T(huge)/V(big)>>]>>>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
  // The data names fields without the "[0]" that the form's names carry, so the fill has to match
  // them despite the suffix.
  const std::string xfdf =
      FillForm(dir, "[0]", "data.xfdf",
               "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
               "<field name=\"name\"><value>Hello Form</value></field><field name=\"ok\"><value>Yes</value></field>"
               "<field name=\"pick\"><value>Second</value></field></fields></xfdf>");
  for (const std::string& out : {fdf, xfdf}) {
    SCOPED_TRACE(out);
    const std::string facts = Facts(out);
    EXPECT_NE(facts.find("/Tx u:Hello Form None None stream\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("/Btn /Yes /Yes None states\n"), std::string::npos) << facts;
    // The data gives the display text, not the export value e2; it is stored as /V, and /I gets
    // the zero-based index 1.
    EXPECT_NE(facts.find("/Ch u:Second None [1] stream\n"), std::string::npos) << facts;
    // The XFDF data has no value for the huge field.
    if (out == fdf) {
      EXPECT_NE(facts.find("/Tx u:big None None stream\n"), std::string::npos) << facts;
    }
  }
  // Without /NeedAppearances the rendering shows the value.
  Tool({"/usr/bin/pdftoppm", "-r", "100", "-singlefile", "-png", fdf, fdf});
  // "-" sends the recognised text to standard output, where Tool picks it up.
  const std::string ocr = Tool({"/usr/bin/tesseract", fdf + ".png", "-"});
  EXPECT_NE(ocr.find("Hello Form"), std::string::npos) << ocr;
}

}  // namespace
}  // namespace pdfcompose
