#pragma once
// What every document command writes about the program into its output:
// the Producer text of the Info dictionary and of the XMP packet.
#include <string>
#include <string_view>

#include "pdf/tool/CommandLine_unit.h"

namespace pdftool {

// The product text, " v" and the program's major and minor version; the
// Software tag of every TIFF the program writes.
std::string ToolkitVersionText();
// ToolkitVersionText and the product suffix.
std::string ProducerText();

// The XMP packet with its "<pdf:producer ...</pdf:producer>" element (found
// ignoring case) replaced by one holding Producer (UTF-8, XML-escaped).
// Without that element the text is returned unchanged.
std::string PatchXMPProducer(std::string_view xmp, std::string_view producer);

// What the XMP step writes into a packet. Empty texts leave their element;
// ModifyDate empty leaves the modify date.
struct TXMPPatch {
  std::string Producer, ModifyDate;
  std::string Title, Subject, Author, Keywords;  // UTF-8
  std::string CreatorTool;                        // UTF-8
  // A packet without a title gets one beside its producer.
  bool InsertTitle = false;
};

// The packet with its producer, modify date, dc:title, dc:description,
// dc:creator and pdf:Keywords replaced (names found ignoring case); subject,
// author and keywords missing are inserted before dc:title. An element
// whose end mark is missing is left alone; the packet is never cut.
std::string PatchXMP(std::string_view xmp, const TXMPPatch& patch);

}  // namespace pdftool

// ---- options every document command shares ------------------------------------
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace pdfcore {
class TPDFWriter;
class TPDFReader;
struct TKeptEncryption;
enum class TSaveStep : uint8_t;
}  // namespace pdfcore

namespace pdftool {

struct TEncryptParams {
  bool Encrypt = false;
  bool EncryptMetadata = false;
  std::string OwnerPassword, UserPassword;  // UTF-8, at most 127 bytes
  int32_t KeyLength = 40;                   // 40, 128 or 256 (0: not given, 40)
  bool UseAES = false;
  std::string Permissions;                  // letters p c s a i d e q
  // "-encryptas": without Encrypt, the output is encrypted as this PDF is
  // (its methods, permissions and key, the file opened with the command's
  // open password), so a rewrite keeps a document's protection.
  std::string EncryptAs;
};

inline constexpr std::string_view kEncryptAsOption = "-encryptas";

struct TInfoTexts {
  std::string Title, Author, Subject, Keywords;  // UTF-8
};

struct TViewerSettings {
  int32_t PageLayout = 0;  // 1..6, 0: as the input has it
  int32_t PageMode = 0;    // 1..6, 0: as the input has it
  int32_t OpenMagnification = 0;
  int32_t OpenAtPage = 1;
  uint8_t ViewerFlags = 0;  // HideToolbar 1, HideMenubar 2, HideWindowUI 4, FitWindow 8, CenterWindow 16
};

// Input at position 2, which must exist (else a message and false); the
// output at position 3, the input when empty or beginning with "-".
bool ReadFilePositions(const TCommandLine& args, std::string& input, std::string& output);

// The 8-character permission text ("11111111" with the letters' characters
// cleared); the second group of letters only from 128 bits on.
std::string PermissionText(std::string_view letters, int32_t keyLength);
// Raises EPDFError for a key length other than 0, 40, 128, 256: a length
// the handler cannot write must never quietly become 40-bit RC4.
void CheckKeyLength(int32_t keyLength);
// Sets the writer's encryption from Params (nothing when not Encrypt).
void ApplyEncryption(pdfcore::TPDFWriter& writer, const TEncryptParams& params);

// The version selector of "-v": one character as a number, three ("1.6")
// by the third; 0 otherwise.
int32_t VersionSelector(std::string_view text);
// The version character of "f5", "f5m" and "f5s": a three-character
// value ("1.6") gives its third character, any other its first; 'd' for
// none.
char VersionCharacter(std::string_view text);
// Page mode and layout numbers 1..6 from a number or a word; 0 otherwise.
int32_t PageModeNumber(std::string_view text);
int32_t PageLayoutNumber(std::string_view text);
// The writer's layout code of a layout number 1..6; 6 (none) otherwise.
uint8_t WriterLayoutCode(int32_t layoutNumber);
// The viewer flags of the reader's /ViewerPreferences entries that are true.
uint8_t InputViewerFlags(pdfcore::TPDFReader& reader);

// The rows the XMP step runs beyond the producer and the texts.
struct TXMPRows {
  bool ModifyDate = false;   // the writer's ModDate
  bool InsertTitle = false;  // a title also into a packet without one
  std::string CreatorTool;   // UTF-8; empty leaves the packet's
};
// Patches the input's XMP packet (when the writer holds it) with the
// Producer, Texts and Rows, and makes it the output's metadata stream.
void ApplyXMPStep(pdfcore::TPDFReader& reader, pdfcore::TPDFWriter& writer, const TInfoTexts& texts,
                  const TXMPRows& rows);

// An error whose message is shown and whose code ends the command.
struct EStep : std::runtime_error {
  int32_t Code;
  EStep(int32_t code, const std::string& message) : std::runtime_error(message), Code(code) {}
};

// The plain values (texts, names, numbers, Booleans) of the input's Info
// dictionary into the writer's; references would point into the input's
// numbering and are left out.
void CopyInfoEntries(pdfcore::TPDFReader& reader, pdfcore::TPDFWriter& writer);

// The Info texts that are not empty into the writer's DocInfo (encoded), and
// the Producer.
void ApplyInfoTexts(pdfcore::TPDFWriter& writer, const TInfoTexts& info);
// The output's Info dictionary: the input's (imported) or a fresh one, with
// the Producer (DocInfo.Producer) and the texts that are not empty.
void ApplyInfoStep(pdfcore::TPDFReader& reader, pdfcore::TPDFWriter& writer, const TInfoTexts& texts);
// The catalog's /OpenAction: a GoTo to page OpenAtPage (clamped to the
// document, so a page below 1 is the first) with the zoom code; none for
// page 1 exactly without zoom. Runs after the catalog was made (the pages
// have their numbers then).
void AddOpenAction(pdfcore::TPDFWriter& writer, int32_t openAtPage, int32_t zoom);
// The failure code of a save step: -303 (catalog, open action included) to
// -307 (close); a complete save keeps the last.
int32_t SaveStepCode(pdfcore::TSaveStep reached);
// The writer's save into Output with the open action added in the catalog
// step; Renumber is the catalog step's flag. Step follows the steps under
// way (-302 to -307).
void SaveWithOpenAction(pdfcore::TPDFWriter& writer, const std::string& output, bool renumber, int32_t openAtPage,
                        int32_t zoom, int32_t& step);
// Info dictionary, then SaveWithOpenAction with the catalog renumbered;
// Step follows the steps under way (-301 to -307).
void WriteDocument(pdfcore::TPDFWriter& writer, const std::string& output, int32_t openAtPage, int32_t zoom,
                   int32_t& step);
// Whether the reader's password opens its (encrypted) document.
bool PasswordOpens(pdfcore::TPDFReader& reader);
// The encryption of File, to write another file the same way: read through
// Open when that reader reads File, else through one of its own opened with
// Password; nil for a file that is not encrypted. Raises when File is
// encrypted and the password does not open it.
std::unique_ptr<pdfcore::TKeptEncryption> EncryptionOf(const std::string& file, const std::string& password,
                                                       pdfcore::TPDFReader* open);
// Writer keeps Kept (when set) unless the command's own encryption applies.
void KeepEncryption(pdfcore::TPDFWriter& writer, const TEncryptParams& params,
                    std::unique_ptr<pdfcore::TKeptEncryption> kept);
// Version digit '2'..'9' ('8': 1.7 with extension level 3); any other digit
// keeps the reader's version.
void ApplyVersionDigit(pdfcore::TPDFWriter& writer, char digit, const pdfcore::TPDFReader& reader);

}  // namespace pdftool

#include <functional>
#include <memory>

namespace pdftool {

// One input rewritten into one output, as the rotate, security and resize
// commands do it. Step is the failure code of the step under way.
struct TDocumentRewrite {
  std::unique_ptr<pdfcore::TPDFReader> Reader;
  std::unique_ptr<pdfcore::TPDFWriter> Writer;
  int32_t Step = -1;
  std::string Password;  // the one that opened the input
  // The five viewer preferences are written with the options' values, true
  // or false, over the input's. Off (overlay, in-place rewrite, which set
  // none themselves): the input's stay and the options' true ones are added.
  bool WriteViewerPreferences = true;

  // Makes the writer before the input is read and begins its encryption
  // (TPDFWriter::BeginEncryption): the password hashes of 256-bit keys take
  // about as long as reading a large input, and run meanwhile. Save with the
  // same encryption then uses them.
  void BeginEncryption(const TEncryptParams& encryption);
  // Opens the input and copies all its objects into the writer (a new one
  // unless BeginEncryption made it). A password that does not open an
  // encrypted input raises at -200.
  void Open(const std::string& file, const std::string& password);
  // Encryption (the command's, else that of EncryptAs), catalog settings,
  // open action, linearization, and the save
  // into Output (the input's stream data is all in memory, so the output
  // may be the input).
  void Save(const std::string& output, const TEncryptParams& encryption, const TViewerSettings& viewer,
            bool linearize, bool renumber = true);
};

// Runs Body over a rewrite; an exception gives its message as one line on
// standard output and the step code reached.
int32_t RunRewrite(const std::function<void(TDocumentRewrite&)>& body);

}  // namespace pdftool
