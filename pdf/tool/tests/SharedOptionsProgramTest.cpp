// "-lin" as each command takes it: a flag where it is one, a value where it
// takes one (an unreadable value off, or left at the command's default),
// the long word only where the command knows it. Judged by pdfinfo.
#include <gtest/gtest.h>

#include "pdf/tool/tests/ImageFolderTest.h"
#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"

namespace {

class SharedOptionsProgram : public vrimgtest::ImageFolderTest {
protected:
  struct Runs {
    std::vector<std::string> outputs;
    std::vector<vrimgtest::RunOutcome> outcomes;
  };
  // Runs each argument list, a few at a time, with the spare last word: "@"
  // stands for the output out<i>.pdf, "@copy" for copy<i>.pdf, a copy of
  // Source that the command changes in place.
  Runs RunEach(const std::vector<std::vector<std::string>>& argLists, const std::string& source) {
    Runs r;
    std::vector<vrimgtest::VrimgJob> jobs;
    for (size_t i = 0; i < argLists.size(); ++i) {
      std::vector<std::string> args = argLists[i];
      for (std::string& a : args)
        if (a == "@") {
          a = r.outputs.emplace_back(P("out" + std::to_string(i) + ".pdf"));
        } else if (a == "@copy") {
          a = r.outputs.emplace_back(P("copy" + std::to_string(i) + ".pdf"));
          std::filesystem::copy_file(source, a);
        }
      args.push_back("end");
      jobs.push_back({args, {"TMPDIR=" + temp_}});
    }
    r.outcomes = vrimgtest::VrimgAll(jobs);
    return r;
  }
};

TEST_F(SharedOptionsProgram, LinearizeInEachCommandsForm) {
  const std::string input = P("in.pdf"), picture = P("in.png"), script = P("mark.vstp"), printed = P("gs.pdf");
  tessatest::WriteWholeFile(input, tessatest::MakeOutlinedPdf());
  // The decompressing command linearizes only a first page of several objects.
  ASSERT_TRUE(tessatest::MakeGhostscriptPdf("/Helvetica 20 selectfont 72 720 moveto (One) show showpage "
                                            "72 720 moveto (Two) show showpage", printed));
  tessatest::WriteWholeFile(script, "\\stamp \n\\text Mark\n\\x 72\n\\y 72\n");
  vrimgtest::Convert("-size 60x40 xc:red " + picture);
  struct Case {
    std::vector<std::string> args;  // the output is "out<i>.pdf", the in-place input "copy<i>.pdf"
    bool linearized;
  };
  const std::vector<Case> cases = {
      {{"f22", printed, "@", "-lin"}, true},
      {{"f22", printed, "@", "-lin", "false"}, true},
      {{"f22", printed, "@"}, false},
      {{"f11", picture, "@", "-linearize"}, true},
      {{"f11", picture, "@", "-lin", "false"}, true},
      {{"f11", picture, "@", "-units", "-lin"}, false},
      {{"f10", input, "@", "-p2", "A4", "-lin", "true"}, true},
      {{"f10", input, "@", "-p2", "A4", "-lin"}, false},
      {{"f15", input, "@", "-rotate", "90", "-lin", "1"}, true},
      {{"f15", input, "@", "-rotate", "90", "-lin", "true", "-lin", "junk"}, false},
      {{"f4", input, "@", "-lin", "TRUE"}, true},
      {{"f2", input, "@", "-p2", script, "-lin", "true"}, true},
      {{"f2", input, "@", "-p2", script, "-linearize", "true"}, false},
      {{"f5", input, "@"}, true},
      {{"f5", input, "@", "-lin", "junk"}, true},
      {{"f5", input, "@", "-lin", "0"}, false},
      {{"f5m", input, "@", "-lin", "false", "-lin", "junk"}, false},
      {{"f16", input, "@", "-fpage", "1", "-lpage", "1", "-lin", "junk"}, false},
      {{"f16", input, "@", "-fpage", "1", "-lpage", "1", "-lin", "1"}, true},
      {{"f2n", "@copy", "-lin", "true"}, true},
      {{"f2n", "@copy", "-linearize"}, false},
  };
  std::vector<std::vector<std::string>> argLists;
  for (const Case& c : cases) argLists.push_back(c.args);
  const Runs runs = RunEach(argLists, input);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(cases[i].args));
    ASSERT_EQ(runs.outcomes[i].result, 0) << runs.outcomes[i].output;
    vrimgtest::ExpectQpdfClean(runs.outputs[i]);
    EXPECT_EQ(vrimgtest::PdfInfo(runs.outputs[i], "")["Optimized"], cases[i].linearized ? "yes" : "no");
  }
}

}  // namespace

namespace {

// The catalog's five viewer preferences (resolved, "-" for absent), its
// /Direction, and the page and kind of its open action ("none" without),
// read from qpdf's JSON.
std::string CatalogView(const std::string& file) {
  const std::string json = file + ".json";
  tessatest::Run({"/usr/bin/qpdf", "--json", file, json});
  const std::string script =
      "import json,sys\nj=json.load(open(sys.argv[1]))\nobjs=j['qpdf'][1]\n"
      "def res(v):\n"
      "  return objs['obj:'+v]['value'] if isinstance(v,str) and v.endswith(' R') else v\n"
      "pages=[p['object'] for p in j['pages']]\n"
      "for k,v in objs.items():\n"
      "  d=v.get('value') if isinstance(v,dict) else None\n"
      "  if isinstance(d,dict) and d.get('/Type')=='/Catalog':\n"
      "    vp=res(d.get('/ViewerPreferences')) or {}\n"
      "    keys=('/HideToolbar','/HideMenubar','/HideWindowUI','/FitWindow','/CenterWindow')\n"
      "    out=' '.join({True:'1',False:'0'}.get(vp.get(x),'-') for x in keys)\n"
      "    out+=' '+str(vp.get('/Direction','-'))\n"
      "    oa=res(d.get('/OpenAction'))\n"
      "    out+=' '+('page%d %s'%(pages.index(oa['/D'][0])+1,oa['/D'][1]) if oa else 'none')\n"
      "    print(out)\n";
  const std::string out = tessatest::Run({"/usr/bin/python3", "-c", script, json}).output;
  std::filesystem::remove(json);
  return out;
}

// Three pages; the catalog's preferences as given (an object body or a
// reference to object 9, which then holds them).
std::string ViewerPdf(const std::string& preferences, bool indirect) {
  std::vector<std::string> bodies = {
      "<</Type/Catalog/Pages 2 0 R" + (preferences.empty() ? std::string()
                                       : indirect         ? "/ViewerPreferences 9 0 R"
                                                          : "/ViewerPreferences " + preferences) +
          ">>",
      "<</Type/Pages/Kids[3 0 R 5 0 R 7 0 R]/Count 3>>"};
  for (int p = 0; p < 3; ++p) {
    const int page = 3 + 2 * p;
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents " + std::to_string(page + 1) +
                     " 0 R/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>");
    bodies.push_back(tessatest::StreamBody("", "BT /F1 20 Tf 50 150 Td (P" + std::to_string(p + 1) + ") Tj ET"));
  }
  bodies.push_back(indirect ? preferences : "<<>>");
  return tessatest::MakePdf(bodies, "/Root 1 0 R");
}

}  // namespace

// The commands with a catalog step write the five viewer preferences as
// their options say, true or false, over what the input had, and keep the
// input's other preferences; the in-place rewrite, which takes no such
// options, keeps the input's. An open page below 1 opens at the first page;
// only page 1 without a zoom writes no open action. Judged by qpdf's JSON.
TEST_F(SharedOptionsProgram, ViewerPreferencesAndOpenActionAsTheOptionsSay) {
  const std::string set = P("set.pdf"), shared = P("shared.pdf"), none = P("none.pdf"), script = P("mark.vstp");
  tessatest::WriteWholeFile(set, ViewerPdf("<</HideToolbar true/HideMenubar true/Direction/R2L>>", false));
  tessatest::WriteWholeFile(shared, ViewerPdf("<</CenterWindow true/FitWindow true/Direction/R2L>>", true));
  tessatest::WriteWholeFile(none, ViewerPdf("", false));
  tessatest::WriteWholeFile(script, "\\stamp \n\\text Mark\n\\x 72\n\\y 72\n");
  ASSERT_EQ(CatalogView(set), "1 1 - - - /R2L none\n");
  struct Case {
    std::vector<std::string> args;  // the output is "out<i>.pdf", the in-place copy "copy<i>.pdf"
    const char* view;
  };
  const std::vector<Case> cases = {
      {{"f4", set, "@", "-hidetoolbar", "false"}, "0 0 0 0 0 /R2L none"},
      {{"f4", set, "@", "-hidetoolbar", "false", "-hidemenubar", "true", "-centerwindow", "1"}, "0 1 0 0 1 /R2L none"},
      {{"f4", set, "@"}, "0 0 0 0 0 /R2L none"},
      {{"f10", shared, "@", "-p2", "A4", "-hidewindowui", "true"}, "0 0 1 0 0 /R2L none"},
      {{"f15", shared, "@", "-rotate", "90", "-resizewindow", "true", "-centerwindow", "false"}, "0 0 0 1 0 /R2L none"},
      {{"f10", none, "@", "-p2", "A4"}, "0 0 0 0 0 - none"},
      {{"f2", set, "@", "-p2", script, "-hidemenubar", "false"}, "0 0 0 0 0 /R2L none"},
      {{"f2n", "@copy"}, "1 1 - - - /R2L none"},
      {{"f4", none, "@", "-openatpage", "0"}, "0 0 0 0 0 - page1 /XYZ"},
      {{"f4", none, "@", "-openatpage", "-4"}, "0 0 0 0 0 - page1 /XYZ"},
      {{"f4", none, "@", "-openatpage", "1"}, "0 0 0 0 0 - none"},
      {{"f4", none, "@", "-openatpage", "3"}, "0 0 0 0 0 - page3 /XYZ"},
      {{"f4", none, "@", "-openatpage", "1", "-openmagn", "2"}, "0 0 0 0 0 - page1 /Fit"},
      {{"f15", none, "@", "-openatpage", "0"}, "0 0 0 0 0 - page1 /XYZ"},
      {{"f5", none, "@", "-openatpage", "0"}, "- - - - - - page1 /XYZ"},
  };
  std::vector<std::vector<std::string>> argLists;
  for (const Case& c : cases) argLists.push_back(c.args);
  const Runs runs = RunEach(argLists, set);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(cases[i].args));
    ASSERT_EQ(runs.outcomes[i].result, 0) << runs.outcomes[i].output;
    vrimgtest::ExpectQpdfClean(runs.outputs[i]);
    EXPECT_EQ(CatalogView(runs.outputs[i]), std::string(cases[i].view) + "\n");
  }
}
