#pragma once
// Documents the office tests make for real: flat ODF that the office suite
// turns into other formats, metafiles it draws, report snapshots of such
// metafiles and a Visio XML drawing.
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/office_suite.h"
#include "tests/support/TestSupport.h"

namespace officetest {

inline constexpr const char* kFlatNamespaces =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2")";

// A flat OpenDocument of `kind` ("text", "spreadsheet", "presentation").
inline std::string FlatDocument(const std::string& kind, const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document ") + kFlatNamespaces +
         " office:mimetype=\"application/vnd.oasis.opendocument." + kind + "\">" + body + "</office:document>\n";
}

// The suite's own command line turns files of `folder` into `format` beside
// them (a profile of its own below the folder); what it printed.
inline std::string ConvertBySuite(const std::string& folder, const std::string& format,
                                  const std::vector<std::string>& sources) {
  std::vector<std::string> argv{"/usr/lib/libreoffice/program/soffice", "--headless",
                                "-env:UserInstallation=" + platform::office::FileUrl(folder + "profile"),
                                "--convert-to", format};
  argv.insert(argv.end(), sources.begin(), sources.end());
  tessatest::RunOptions o;
  o.workFolder = folder;
  o.timeLimitSeconds = 180;
  return tessatest::Run(argv, o).output;
}

// The suite draws a portrait (120 x 180 mm, "Alpha portrait") and a
// landscape (200 x 120 mm, "Bravo landscape") picture as enhanced metafiles
// in `folder`: their paths.
inline std::vector<std::string> DrawMetafilePages(const std::string& folder) {
  tessatest::WriteWholeFile(folder + "portrait.svg",
                            R"(<svg xmlns="http://www.w3.org/2000/svg" width="120mm" height="180mm" viewBox="0 0 120 180">)"
                            R"(<rect width="120" height="180" fill="white" stroke="black"/>)"
                            R"(<text x="10" y="40" font-size="12" font-family="DejaVu Sans">Alpha portrait</text></svg>)");
  tessatest::WriteWholeFile(folder + "landscape.svg",
                            R"(<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="120mm" viewBox="0 0 200 120">)"
                            R"(<rect width="200" height="120" fill="white" stroke="black"/>)"
                            R"(<text x="20" y="60" font-size="12" font-family="DejaVu Sans">Bravo landscape</text></svg>)");
  ConvertBySuite(folder, "emf", {"portrait.svg", "landscape.svg"});
  return {folder + "portrait.emf", folder + "landscape.emf"};
}

// A report snapshot at `target`: the metafiles as streams "<first>",
// "<first>+1", ... of "_AccRpt_.snp" (by `gsf createole`) in a cabinet (by
// `gcab -c`); `work` is a folder of its own for the pieces.
inline bool MakeSnapshot(const std::string& work, const std::string& target, const std::vector<std::string>& pages,
                         int first = 1) {
  platform::fs::ForceDirectories(work);
  std::vector<std::string> ole{"/usr/bin/gsf", "createole", "_AccRpt_.snp"};
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string stream = std::to_string(first + int(i));
    if (!platform::fs::CopyFile(pages[i], platform::fs::IncludeTrailingSlash(work) + stream)) return false;
    ole.push_back(stream);
  }
  tessatest::RunOptions o;
  o.workFolder = work;
  return tessatest::Run(ole, o).code == 0 && tessatest::Run({"/usr/bin/gcab", "-c", target, "_AccRpt_.snp"}, o).code == 0;
}

// One page of 297 x 210 mm (A4 landscape) with a box of words.
inline constexpr const char* kVisioXml = R"(<?xml version="1.0" encoding="utf-8"?>
<VisioDocument xmlns="http://schemas.microsoft.com/visio/2003/core"><Pages><Page ID="0" NameU="Page-1">
<PageSheet><PageProps><PageWidth Unit="MM">11.69291338582677</PageWidth><PageHeight Unit="MM">8.267716535433071</PageHeight></PageProps></PageSheet>
<Shapes><Shape ID="1" Type="Shape"><XForm><PinX>5</PinX><PinY>4</PinY><Width>6</Width><Height>1</Height><LocPinX>3</LocPinX><LocPinY>0.5</LocPinY></XForm>
<Geom IX="0"><MoveTo IX="1"><X>0</X><Y>0</Y></MoveTo><LineTo IX="2"><X>6</X><Y>0</Y></LineTo><LineTo IX="3"><X>6</X><Y>1</Y></LineTo>
<LineTo IX="4"><X>0</X><Y>1</Y></LineTo><LineTo IX="5"><X>0</X><Y>0</Y></LineTo></Geom><Text>Golf diagram words</Text></Shape></Shapes>
</Page></Pages></VisioDocument>
)";

}  // namespace officetest
