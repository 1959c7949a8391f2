#pragma once
// Free helpers used all over the converter: the texts it writes into
// PostScript, pdfmark files, toolkit command lines and settings (and their
// reverse), time and identity, file-system work and a few system facts.
// Every routine is re-entrant and takes no lock; callers that remove shared
// folders hold the folder-removal lock themselves.
#include <array>
#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace config {

using TIntegerArray = std::vector<int32_t>;
using TStringArray = std::vector<std::string>;
// A moment on the wall clock; shown in the local time zone where a text needs it.
using Moment = std::chrono::system_clock::time_point;

// ---- PDF strings and dates ---------------------------------------------------
// Literal-string body in UTF-16BE with a byte-order mark, every byte as a
// three-digit octal escape; empty for empty text.
std::string EncodePdfUnicodeString(std::string_view text);
// Octal digits of a positive value, zero-padded to minDigits; a value of 0 or
// less gives only the padding.
std::string IntToOctal(int64_t value, int minDigits);
// "D:yyyymmddhhnnss", with the local offset in force at that moment appended
// (+01'00', -03'30') when withZone is set.
std::string FormatPdfDate(bool withZone, Moment moment);

// ---- page lists ----------------------------------------------------------------
// Splits "name.pdf(1,3-5)" into the file name and the pages; pages are
// appended to `pages`; a list left empty gets the single entry 0 (all pages).
std::string ParsePdfPageList(std::string_view text, TIntegerArray& pages);
// Upper bound of entries a page list may reach, whatever ranges it names.
inline constexpr size_t kMaxPageListEntries = 100000;

// ---- units, formats, resolutions, colours, versions ----------------------------
// Units: 1 inches, 2 centimetres, 3 millimetres, anything else points.
int UnitsToPoints(int unit, float value);
double PointsToUnits(int unit, float points);
double PointsToMm(double points);
std::string FillOrderName(int fillOrder);
// "300x300" -> 300, 300; "600" -> 600, 600; "default" and "0" -> empty.
void SplitResolution(std::string_view text, std::string& horizontal, std::string& vertical);
std::array<uint8_t, 3> ColorToRgb(uint32_t color);
std::string ColorToRgbHex(uint32_t color);
// "12.0.4518" -> "12.0" (with the locale's decimal separator).
std::string VersionToNumberText(std::string_view version);
// An application's major version: "12.0.4518" and "12,0" give 12. The text
// is cut at its first "," and then at its first ".", and what is left is
// read as a number (0 when none).
double MajorVersion(std::string_view versionText);

// ---- string helpers -------------------------------------------------------------
std::string TrimLeftBlanks(std::string_view text);
// Returns the text before c; `text` becomes what follows c, leading blanks
// removed (empty when c does not occur).
std::string NextToken(std::string& text, char c);
TStringArray SplitString(std::string_view text, std::string_view separator);
// The lines of a text file's contents, split at LF with a CR before it
// dropped; a final line break adds no empty line.
TStringArray SplitTextLines(std::string_view text);

// ---- time and identity ------------------------------------------------------------
// Whole seconds from start to now, never negative.
int64_t SecondsSince(Moment start);
// 36 upper-case hexadecimal characters with hyphens, no braces.
std::string NewGuidString();
// Processors online, within 1 to 255.
int LogicalProcessorCount();

// ---- folders and files --------------------------------------------------------------
// Folder paths end with "/". None of these routines follows a symbolic link:
// a link is treated as an entry of its own and never as the place it names.
// True when every file and folder of the tree was copied.
bool CopyFolderTree(const std::string& source, const std::string& target, const std::string& mask);
// The same from a folder held open (one that others may write): every entry
// is reached from its descriptor, never through a link, and copied into the
// job's own target folder.
bool CopyFolderTree(const platform::fs::JobFolder& source, const std::string& target, const std::string& mask);
// The same into a held folder that others may read (a result folder): files
// as document copies (an existing one replaced whole), subfolders found or
// made inside it, each reached from its descriptor, never through a link.
bool CopyFolderTree(const platform::fs::JobFolder& source, const std::shared_ptr<const platform::fs::JobFolder>& target,
                    const std::string& mask);
void DeleteFolderTree(const std::string& folder, bool recursive);
// The same for a folder held open: name in parent goes only while it still
// is folder, and the walk goes through the descriptors only.
void DeleteFolderTree(const platform::fs::JobFolder& parent, const std::string& name,
                      const platform::fs::JobFolder& folder, bool recursive);
// Sorted names (without path) of the plain files matching the mask; "*.*" and
// an empty mask match every file, names without a dot included.
TStringArray ListFiles(const std::string& folder, const std::string& mask);
TStringArray ListFiles(const platform::fs::JobFolder& folder, const std::string& mask);
// The file a message's split keeps in its parts folder until every part is
// placed: the folder is not free of documents and its parts wait meanwhile.
inline constexpr const char* kSplitLockFile = "$lock.$$$";
// The names under which the merge of a message's results finds the result
// of its body, in the order it looks for them (prefix: the one the parts'
// names carry, "" in a folder of their own). An attachment's result under
// one of them would pass for the body.
std::vector<std::string> MessageBodyResultNames(const std::string& prefix);
// True when the folder is missing or holds nothing but job tickets.
bool IsFolderFreeOfDocuments(const std::string& folder);
bool IsFolderFreeOfDocuments(const platform::fs::JobFolder& folder);
// Gives the owner write permission back to the file that was opened,
// whatever its name names by then; false on error.
bool ClearFileAttributes(int fd);
bool IsFileNonEmpty(const std::string& file);
// Paths compared exactly; "/In" is not a parent of "/Input".
bool IsSameOrSubfolder(const std::string& folder, const std::string& candidate);
std::string GetRelativeFolder(const std::string& base, const std::string& file);
// The stamps folder for a bare stamp name, else empty.
std::string GetStampFolder(const std::string& stampFile);
// A job's cover page is one of the installed ones, named without folder and
// extension: the value names no cover page ("", "(None)", "none" in any
// case) or is such a bare name. A path never reaches the fax, whoever wrote
// it, so that nobody can fax the server's own files.
bool IsCoverPageSetting(std::string_view value);
// <RES_PATH>coverpages/<name>.cov for a bare name, else empty.
std::string CoverPageFile(std::string_view value);

// ---- small text files and streams ------------------------------------------------------
// Creates or empties the file and writes the bytes unchanged; false on error.
bool WriteTextFile(const std::string& file, std::string_view text);
// Appends the text and CR LF (no byte-order mark), creating the file.
bool AppendUtf8Line(const std::string& file, std::string_view text);
// The same into a descriptor opened for appending: one write, so lines of
// several threads or processes never interleave.
bool AppendUtf8Line(int fd, std::string_view text);
// 1-based position of the text among the first bytes of a file held open
// (at most 4,097, read from its start, its position untouched; NULs read as
// blanks, ASCII letters compared ignoring case); 0 when absent or on error.
// The offset takes no part.
int DescriptorContainsText(int fd, int64_t offset, int count, std::string_view text);

// ---- system facts ---------------------------------------------------------------------
std::string GetComputerName();
std::string GetUserName();
// Our own programs carry their version strings as "<marker><Key>=<value>\0"
// in the binary; anything else has none and gives empty.
inline constexpr std::string_view kVersionInfoMarker = "\x01TESSAVERSIONINFO:";
std::string GetFileVersionString(const std::string& file, std::string_view key);
// The report-snapshot viewer exists only on Windows: path empty, version 0.
struct SnapshotViewer {
  std::string path;
  double version = 0;
};
void FindSnapshotViewer(SnapshotViewer& viewer);
// Writes "<folder>/<name>.desktop" starting the target in its own folder.
bool CreateShortcut(const std::string& folder, const std::string& target, const std::string& name);
// The process-wide font table (file, face name, full name).
struct FontTableEntry {
  std::string fontFile;
  std::string faceName;
  std::string fullName;
};
// A seam for tests: only they fill the table, to check the lookup.
void SetFontTable(std::vector<FontTableEntry> entries);
std::string LookupFontFile(std::string_view name);

}  // namespace config
