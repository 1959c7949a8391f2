#pragma once
// The Publisher pdfmark maker: walks the pages of a publication open in
// Publisher through automation, collects the hyperlinks of its text frames
// and table cells with their places, and writes one link annotation per
// hyperlink into the pdfmark file of the printed publication.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/office/PdfMarkFile.h"
#include "platform/automation.h"

namespace office {

// One hyperlink of a page.
struct PublisherHyperLinkInfo {
  int32_t Page = 0;  // from 1
  // The hyperlink's text in Publisher's page coordinates (points from the
  // page's top-left corner).
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double PageHeight = 0, PageWidth = 0;
  std::string Address, TextToDisplay;
  int32_t Kind = 3;  // 0 web address, 1 PDF file, 3 other file
  bool Write = false;  // read whole: it gets a mark
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // the mark's rectangle in PDF points
};

class TPublisherPdfMaker {
public:
  using Dispatch = std::shared_ptr<platform::automation::Dispatch>;
  // The links of one page, in the order collected (the workbook maker has a
  // record of this name too).
  struct LinkInfoList {
    int32_t LinkCount = 0;
    std::vector<PublisherHyperLinkInfo> Links;
  };

  explicit TPublisherPdfMaker(Dispatch document);

  Dispatch Document;
  bool ConvertDocInfo = false;  // kept for the caller; nothing written depends on it
  bool Hyperlinks = false;
  int LinkType = 0, LinkStyle = 0, LinkColor = 4, LinkHighlight = 1;

  // Writes the file (empty with Hyperlinks off); its own errors reach the
  // caller and leave no file.
  void WritePdfMarkFile(const std::string& fileName);

  void SetDefaults();
  void CollectLinks();
  void AddLink(int page, const Dispatch& pageObject, const Dispatch& hyperlink);
  void ReadLinkInfo(PublisherHyperLinkInfo& info, const Dispatch& hyperlink);
  void WriteLinks();
  // The whole mark of one link, "/ANN pdfmark" CR LF included.
  std::string LinkMark(const PublisherHyperLinkInfo& info) const;
  static std::string LinkActionText(const PublisherHyperLinkInfo& info);
  void WriteMark(const std::string& text);
  void FreeLinkLists();

  // One entry per page visited; entry i - 1 belongs to page i.
  std::vector<LinkInfoList> LinkLists;

private:
  PdfMarkWriter* writer_ = nullptr;
};

}  // namespace office
