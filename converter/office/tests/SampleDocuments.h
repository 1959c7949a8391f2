#pragma once
// Documents the office tests make for real: flat ODF that the office suite
// turns into other formats, metafiles it draws, report snapshots of such
// metafiles, a Visio XML drawing, and the Word Pro and 1-2-3 files the suite
// reads (it writes neither format).
#include <algorithm>
#include <cstdint>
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

// A Word Pro text file of `lines` numbered lines ("Word Pro line 1 words" ...),
// enough of them to fill more than one page.
inline std::string WordProText(int lines) {
  std::string text = "[ver]\r\n\t4\r\n[edoc]\r\n";
  for (int n = 1; n <= lines; ++n) text += "Word Pro line " + std::to_string(n) + " words\r\n";
  return text;
}

// One record of a 1-2-3 file: its type, its length, its body.
inline std::string LotusRecord(uint16_t type, const std::string& body) {
  std::string r;
  for (const uint16_t v : {type, uint16_t(body.size())}) r += {char(v & 0xFF), char(v >> 8)};
  return r + body;
}

// A 1-2-3 worksheet of the release 2 form: a label in A1 and the number
// 4242 in B2.
inline std::string LotusWorksheet() {
  const std::string cell00("\xFF\0\0\0\0", 5), cell11("\xFF\1\0\1\0", 5);
  return LotusRecord(0x00, std::string("\x06\x04", 2)) + LotusRecord(0x06, std::string("\0\0\0\0\1\0\1\0", 8)) +
         LotusRecord(0x0F, cell00 + "'Quarterly sheet words" + std::string(1, '\0')) +
         LotusRecord(0x0D, cell11 + std::string("\x92\x10", 2)) + LotusRecord(0x01, "");
}

// A 1-2-3 worksheet of the release 3 form, which holds several sheets: each
// of `sheets` a column of labels from A1 down.
inline std::string LotusWorkbook(const std::vector<std::vector<std::string>>& sheets) {
  size_t rows = 1;
  for (const auto& labels : sheets) rows = std::max(rows, labels.size());
  // The header names the file's release and the cells it spans: first row,
  // sheet and column, then the last ones.
  std::string header("\x00\x10\x04\x00\x00\x00\x00\x00", 8);
  header += {char((rows - 1) & 0xFF), char((rows - 1) >> 8), char(sheets.size() - 1), '\0'};
  header += std::string(14, '\0');
  std::string file = LotusRecord(0x00, header);
  for (size_t sheet = 0; sheet < sheets.size(); ++sheet)
    for (size_t row = 0; row < sheets[sheet].size(); ++row)
      file += LotusRecord(0x16, std::string{char(row & 0xFF), char(row >> 8), char(sheet), '\0'} + "'" +
                                    sheets[sheet][row] + std::string(1, '\0'));
  return file + LotusRecord(0x01, "");
}

}  // namespace officetest
