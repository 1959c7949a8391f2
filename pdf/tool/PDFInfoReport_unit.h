#pragma once
// The information report of a PDF: the record a document inspector reads,
// the routine that fills it, and the info marker file written from it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/DataTypes_unit.h"
#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {
class TPDFReader;
}

namespace pdftool {

struct TdocprobePage {
  int32_t Rotation = 0;
  pdfcore::TPDFRect CropBox;
  pdfcore::TPDFRect MediaBox;
};

struct TdocprobeParams {
  char VersionDigit = '\0';  // minor digit of the header's version
  int32_t VersionMajor = 1;
  // The version as one number: the minor digit for 1.x, major x 10 + minor
  // from 2.0 on (above every 1.x), 2 when the version is unknown.
  int32_t VersionNumber() const;
  bool Encrypted = false;
  std::string EncryptionType;  // "40", "rc4", "aes", "aes256"; empty when clear
  int32_t PermissionBits = 0;  // /P; 65535 when not encrypted
  bool OwnerPasswordUsed = false;
  bool Linearized = false;
  int32_t PageCount = 0;
  int32_t PageNumber = 0;  // the page Rotation and the boxes describe; 0 means 1
  std::string Title, Author, Subject, Keywords, Creator, Producer;
  bool HasAcroForm = false;
  bool HasMetadata = false;
  bool Tagged = false;
  bool HasOutlines = false;
  std::string ModDate;       // local date and time text
  std::string CreationDate;
  std::string Metadata;      // the XMP packet's bytes as stored
  // Copies of the outline tree's objects keyed by object number.
  pdfcore::TPDFOwned<pdfcore::TPDFDictionary> OutlineObjects;
  int32_t Rotation = 0;
  pdfcore::TPDFRect MediaBox;
  pdfcore::TPDFRect CropBox;
  // "name;subtype;embedded;subset;encoding", sorted, each font once.
  pdfcore::TFastStringList<> Fonts{true};
  std::vector<TdocprobePage> Pages;
  bool HideMenubar = false, HideToolbar = false, HideWindowUI = false, FitWindow = false,
       CenterWindow = false;
  // 1 SinglePage, 2 OneColumn, 3 TwoColumnLeft, 4 TwoColumnRight,
  // 5 TwoPageLeft, 6 TwoPageRight; 0 absent or other.
  int32_t PageLayout = 0;
  // 1 UseNone, 2 UseOutlines, 3 UseThumbs, 4 UseOC, 5 UseAttachments,
  // 6 FullScreen; 0 absent or other.
  int32_t PageMode = 0;
  int32_t OpenMagnification = 0;
  int32_t OpenAtPage = 0;
  // The reader had to repair damage to read the document.
  bool Repaired = false;
  // Why pages' contents cannot be drawn: a line for each page whose content
  // streams do not decode (see FindPageContentFault); empty when every
  // page's decode.
  std::string ContentFault;
  // Why the document could not be read (the reader's error, or that it
  // holds no page); empty when it was.
  std::string OpenError;

  // Lets go of the two owned parts (the font list and the outline copies).
  void FreeObjects();
};

// Results of ReadPDFDocumentInfo besides 0.
inline constexpr int32_t kInfoOpenFailed = 2;
inline constexpr int32_t kInfoInvalidPassword = 22;

// Fills Info from the document. 0 when it was read; 2 when opening failed
// or the document has no catalog, no page tree or no page;
// 22 when opening failed with an error whose message holds "Invalid
// password". Password is the UTF-8 open password or empty. Errors after
// the opening escape to the caller, with Info filled so far. With
// Every page's content streams are decoded as well: what does not decode is
// told in ContentFault.
int32_t ReadPDFDocumentInfo(const std::string& fileName, const std::string& password,
                            TdocprobeParams& info);

// Decodes the content streams of every page of the document: empty when
// each decodes whole, else a line for each page one of whose streams does
// not, in page order, as "page <n>: <why>" (the first such stream of the
// page: data that is not what its filters say, such as ciphertext a damaged
// encrypted file left in the clear), the lines joined by line feeds. Past
// kMaxContentFaultPages such pages, a last line tells how many more there
// are ("<count> more pages whose contents do not decode"). Nothing decoded
// is kept. A reader of two documents' lines can so tell the pages one
// holds damaged from those of the other.
inline constexpr int kMaxContentFaultPages = 1000;
std::string FindPageContentFault(pdfcore::TPDFReader& reader);

// The delimited blocks of the info marker file: the 13 a reader of the
// report expects first, then the page count, then the version ("2.0"),
// /P, the flags, Creator, Producer, the viewer settings, the open page,
// whether the document was read with repairs, why a page's contents do
// not decode and why the document could not be read.
std::string InfoMarkerText(const TdocprobeParams& info);
// The number of blocks in a whole marker file.
inline constexpr int kInfoMarkerBlocks = 31;
// Reads a marker text block by block in the order InfoMarkerText writes
// them into info (the page number into PageNumber, the page count into
// PageCount). A block whose end marker is missing, as in a cut report, ends
// the reading: it and the blocks after it leave their fields as they were.
// The number of blocks read (kInfoMarkerBlocks for a whole text).
int ReadInfoMarkerText(std::string_view text, TdocprobeParams& info);
// Creates (or replaces) the marker file; false with Error when it cannot.
// A link at that path is replaced, never written through.
bool WriteInfoMarkerFile(const std::string& fileName, const TdocprobeParams& info,
                         std::string* error = nullptr);

// A local time as the regional short date and long time ("M/d/yyyy
// h:mm:ss AM"); the time is left out at midnight.
std::string DateTimeToText(pdfcore::TDateTime time);

}  // namespace pdftool
