#pragma once
// The kinds of document a job can be: the parsers built in, the archives,
// and the marks the classifier and the kernel give files that no parser
// takes. Identifiers are texts only where they are stored or shown (folder
// files, tickets, associations, settings sections, log and queue lines);
// the code compares kinds. An identifier of no kind here is a custom
// parser's own and keeps its text.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace config {

enum class ParserKind : uint8_t {
  Custom,  // no kind of ours: a custom parser's identifier, or none at all
  // The parsers built in, in the order of the parser table.
  PSPDF,
  ImageOCR,
  Word,
  Excel,
  PowerPoint,
  Publisher,
  HTML,
  Email,
  Snapshot,
  OpenOffice,
  WordPerfect,
  WordPro,
  Lotus123,
  DesignReview,
  MSProject,
  Visio,
  Illustrator,
  InDesign,
  CorelDraw,
  RtfTxt,
  AutoCAD,
  XPS,
  SolidWorks,
  // Archives, unpacked rather than converted.
  Zip,
  WinRAR,
  // What the classifier gives a file no parser takes.
  Unknown,
  None,
  NoFile,
  InvalidSize,
  JobTicket,
  LockFile,
  // A PDF that the renderer could not read, printed through PostScript.
  ShellPrint,
  // The part of a message file split into its own documents.
  MsgFile,
};

namespace detail {
inline constexpr std::array<std::pair<ParserKind, std::string_view>, 33> kTexts{{
    {ParserKind::PSPDF, "PSPDF"},
    {ParserKind::ImageOCR, "IMAGE/OCR"},
    {ParserKind::Word, "WORD"},
    {ParserKind::Excel, "EXCEL"},
    {ParserKind::PowerPoint, "POWERPOINT"},
    {ParserKind::Publisher, "PUBLISHER"},
    {ParserKind::HTML, "HTML"},
    {ParserKind::Email, "EMAIL"},
    {ParserKind::Snapshot, "SNAPSHOT"},
    {ParserKind::OpenOffice, "OPENOFFICE"},
    {ParserKind::WordPerfect, "WORDPERFECT"},
    {ParserKind::WordPro, "WORDPRO"},
    {ParserKind::Lotus123, "LOTUS123"},
    {ParserKind::DesignReview, "DESIGNREVIEW"},
    {ParserKind::MSProject, "MSPROJECT"},
    {ParserKind::Visio, "VISIO"},
    {ParserKind::Illustrator, "ILLUSTRATOR"},
    {ParserKind::InDesign, "INDESIGN"},
    {ParserKind::CorelDraw, "CORELDRAW"},
    {ParserKind::RtfTxt, "RTFTXT"},
    {ParserKind::AutoCAD, "AUTOCAD"},
    {ParserKind::XPS, "XPS"},
    {ParserKind::SolidWorks, "SOLIDWORKS"},
    {ParserKind::Zip, "ZIP"},
    {ParserKind::WinRAR, "WINRAR"},
    {ParserKind::Unknown, "UNKNOWN"},
    {ParserKind::None, "NONE"},
    {ParserKind::NoFile, "NOFILE"},
    {ParserKind::InvalidSize, "INVALIDSIZE"},
    {ParserKind::JobTicket, "JOB"},
    {ParserKind::LockFile, "LOCK"},
    {ParserKind::ShellPrint, "SHELLPRINT"},
    {ParserKind::MsgFile, "MSGFILE"},
}};
}  // namespace detail

// "PSPDF", "IMAGE/OCR" ...; empty for Custom.
constexpr std::string_view ParserKindText(ParserKind kind) {
  for (const auto& [k, text] : detail::kTexts)
    if (k == kind) return text;
  return {};
}
// The kind an identifier names, ignoring letter case; Custom for any other.
ParserKind ParserKindOf(std::string_view id);
// The same with letter case kept: the classifier hands on an association
// rule's identifier as the rule wrote it, and its marks are matched so.
ParserKind ParserKindAsWritten(std::string_view id);
// One of the parsers built in (the parser table's kinds).
bool IsBuiltInParser(ParserKind kind);
bool IsArchive(ParserKind kind);

}  // namespace config
