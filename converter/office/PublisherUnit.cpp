/*
 * Turns the hyperlinks of an open publication into pdfmark text. WritePdfMarkFile drives the work:
 * CollectLinks walks the pages, their shapes, table cells and text frames into LinkLists, then
 * WriteLinks formats the entries that were read whole and sends them through writer_, which is set
 * only during that call. The lists are emptied afterwards, on success and on failure. An
 * automation error while collecting does not fail the file, whereas an error that escapes the
 * collecting or writing keeps it from being committed.
 */
#include "converter/office/PublisherUnit.h"

#include "converter/office/excelUnit.h"

namespace office {

using platform::automation::AutomationError;
using platform::automation::Variant;
using Dispatch = TPublisherPdfMaker::Dispatch;

namespace {

const std::string CRLF = "\r\n";

// The hyperlinks of a text range, each handed to `add`.
template <typename Add>
void ForEachHyperlink(const Dispatch& textRange, Add add) {
  Dispatch links = Obj(textRange, "Hyperlinks");
  const int64_t count = links->Get("Count").AsInt();
  for (int64_t h = 1; h <= count; ++h) add(links->Item(Variant(h)).AsDispatch());
}

}  // namespace

TPublisherPdfMaker::TPublisherPdfMaker(Dispatch document) : Document(std::move(document)) { SetDefaults(); }

void TPublisherPdfMaker::SetDefaults() {
  ConvertDocInfo = false;
  Hyperlinks = false;
  LinkType = 0;
  LinkStyle = 0;
  LinkColor = 4;
  LinkHighlight = 1;
}

// writer_ points at a local object, so the normal and the failing path both reset it before that
// object goes out of scope. Commit comes last and is skipped by the rethrow, so half-written marks
// are not committed.
void TPublisherPdfMaker::WritePdfMarkFile(const std::string& fileName) {
  PdfMarkWriter writer(fileName);
  writer.Open();
  writer_ = &writer;
  try {
    if (Hyperlinks) {
      CollectLinks();
      WriteLinks();
    }
  } catch (...) {
    writer_ = nullptr;
    FreeLinkLists();
    throw;
  }
  writer_ = nullptr;
  FreeLinkLists();
  writer.Commit();
}

// The collections count from 1, as do the page numbers passed on. The catch surrounds the whole
// walk: if page 3 of 5 cannot be fetched, pages 4 and 5 are not tried, and the links of pages 1
// and 2 stay.
void TPublisherPdfMaker::CollectLinks() {
  LinkLists.clear();
  try {
    Dispatch pages = Obj(Document, "Pages");
    const int64_t n = pages->Get("Count").AsInt();
    for (int64_t i = 1; i <= n; ++i) {
      // Entries grow with the pages actually visited, whatever count the
      // publication claims.
      LinkLists.emplace_back();
      Dispatch page = pages->Item(Variant(i)).AsDispatch();
      Dispatch shapes = Obj(page, "Shapes");
      const int64_t shapeCount = shapes->Get("Count").AsInt();
      for (int64_t j = 1; j <= shapeCount; ++j) {
        Dispatch shape = shapes->Item(Variant(j)).AsDispatch();
        auto add = [&](const Dispatch& hyperlink) { AddLink(static_cast<int>(i), page, hyperlink); };
        if (shape->Get("HasTable").AsBool()) {
          Dispatch columns = Obj(Obj(shape, "Table"), "Columns");
          const int64_t columnCount = columns->Get("Count").AsInt();
          for (int64_t m = 1; m <= columnCount; ++m) {
            Dispatch cells = Obj(columns->Item(Variant(m)).AsDispatch(), "Cells");
            const int64_t cellCount = cells->Get("Count").AsInt();
            for (int64_t k = 1; k <= cellCount; ++k) {
              Dispatch cell = cells->Item(Variant(k)).AsDispatch();
              if (cell->Get("HasText").AsBool()) ForEachHyperlink(Obj(cell, "TextRange"), add);
            }
          }
        }
        // Tested apart from HasTable, so a shape that answers true to both gives its cell links
        // first, then those of its frame.
        if (shape->Get("HasTextFrame").AsBool()) {
          Dispatch frame = Obj(shape, "TextFrame");
          if (frame->Get("HasText").AsBool()) ForEachHyperlink(Obj(frame, "TextRange"), add);
        }
      }
    }
  } catch (const AutomationError&) {
    // The links collected so far are written.
  }
}

// Needs the page's entry to exist: at() throws for a page CollectLinks has not added. The link is
// appended before anything is read and its Write starts false, so a failure on the page's size
// leaves an entry without a mark.
void TPublisherPdfMaker::AddLink(int page, const Dispatch& pageObject, const Dispatch& hyperlink) {
  LinkInfoList& list = LinkLists.at(static_cast<size_t>(page - 1));
  PublisherHyperLinkInfo& info = list.Links.emplace_back();
  list.LinkCount = static_cast<int32_t>(list.Links.size());
  info.Page = page;
  info.PageHeight = Num(pageObject->Get("Height"));
  info.PageWidth = Num(pageObject->Get("Width"));
  ReadLinkInfo(info, hyperlink);
}

void TPublisherPdfMaker::ReadLinkInfo(PublisherHyperLinkInfo& info, const Dispatch& hyperlink) {
  try {
    Dispatch range = Obj(hyperlink, "Range");
    info.Top = Num(range->Get("BoundTop"));
    info.Left = Num(range->Get("BoundLeft"));
    info.Bottom = info.Top + Num(range->Get("BoundHeight"));
    info.Right = Num(range->Get("BoundLeft")) + Num(range->Get("BoundWidth"));
    // Orientation 2 swaps the axes: the distance from the top becomes x and the distance from the
    // left becomes y, without the page height. Otherwise y is flipped, because PDF counts upwards
    // from the bottom: with a height of 792, a top of 72 and a bottom of 84 become 720 and 708.
    if (Obj(Document, "PageSetup")->Get("Orientation").AsInt() == 2) {
      info.X1 = static_cast<float>(info.Top);
      info.Y1 = static_cast<float>(info.Right);
      info.X2 = static_cast<float>(info.Bottom);
      info.Y2 = static_cast<float>(info.Left);
    } else {
      info.X1 = static_cast<float>(info.Left);
      info.Y1 = static_cast<float>(info.PageHeight - info.Top);
      info.X2 = static_cast<float>(info.Right);
      info.Y2 = static_cast<float>(info.PageHeight - info.Bottom);
    }
    info.Address = TrimRightBlanks(hyperlink->Get("Address").AsString());
    info.TextToDisplay = TrimRightBlanks(hyperlink->Get("TextToDisplay").AsString());
    // The web test comes first, then the PDF test; an address that passes neither is launched as a
    // file.
    info.Kind = IsWebAddress(hyperlink) ? 0 : IsPdfFileAddress(hyperlink) ? 1 : 3;
    info.Write = true;
  } catch (const AutomationError&) {
    info.Write = false;
  }
}

// The opening bracket stays unclosed here; the pdfmark operator that LinkMark appends ends the
// mark.
std::string TPublisherPdfMaker::LinkActionText(const PublisherHyperLinkInfo& info) {
  switch (info.Kind) {
    case 0:
      return "[/Action << /Subtype /URI" + CRLF + "/URI (" + EscapePdfString(info.Address) + ") >>";
    case 1:
      return "[/Action /GoToR " + CRLF + "/File(" + EscapePdfString(PathToPdfFileSpec(info.Address)) + ")" +
             "/Page 1 /View[/XYZ null null null]";
    default:
      return "[/Action /Launch" + CRLF + "/File(" + EscapePdfString(PathToPdfFileSpec(info.Address)) + ")";
  }
}

std::string TPublisherPdfMaker::LinkMark(const PublisherHyperLinkInfo& info) const {
  std::string mark = LinkActionText(info) + CRLF;
  mark += CornerLinkText(info.X1, info.Y1, info.X2, info.Y2, info.Page, LinkType, LinkStyle, LinkHighlight,
                         ColorText(LinkColorValue(LinkColor)));
  return mark + "/Subtype /Link" + CRLF + "/ANN pdfmark" + CRLF;
}

void TPublisherPdfMaker::WriteLinks() {
  for (const LinkInfoList& list : LinkLists)
    for (size_t i = 0; i < static_cast<size_t>(list.LinkCount) && i < list.Links.size(); ++i)
      if (list.Links[i].Write) WriteMark(LinkMark(list.Links[i]));
}

void TPublisherPdfMaker::WriteMark(const std::string& text) {
  if (writer_ && !text.empty()) writer_->WriteText(text);
}

void TPublisherPdfMaker::FreeLinkLists() { LinkLists.clear(); }

}  // namespace office
