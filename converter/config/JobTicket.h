#pragma once
// Job tickets: the INI file "<document>.$$$" (and the script exchange file
// "tmpJB.$$$") that carries one job's settings between components; the
// password scrambler that every stored password goes through; the toolkit's
// names of the dithering methods.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/config/JobOptions.h"
#include "platform/ini.h"

namespace config {

// ---- password scrambling -----------------------------------------------------
// The scrambling byte lives in HKLM SOFTWARE\Varnel\Tessaline, value
// "ScrambleByte"; without it every component uses kDefaultScrambleByte.
// Changing it makes every stored scrambled value unreadable, so it is chosen
// once per installation.
inline constexpr uint8_t kDefaultScrambleByte = 0xA7;
inline constexpr std::string_view kScrambleByteValue = "ScrambleByte";
uint8_t PasswordScrambleByte();

// The password (UTF-8) as upper-case hexadecimal digits of its scrambled
// byte form (at most 255 bytes, 510 digits); empty for an empty password.
std::string ScramblePassword(std::string_view text);
// The reverse. Whatever the input, the result is valid UTF-8: a broken
// character (a password cut at 255 bytes, a damaged value) becomes U+FFFD.
std::string UnscramblePassword(std::string_view text);

// The byte forms that scrambled values are made of: every UTF-16 code unit
// on its own as one to three bytes (a surrogate half is three bytes), and
// the table-driven decoder that reads them (and ordinary UTF-8) back. The
// decoder never reads past the end; a cut-off sequence gives U+FFFD.
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view bytes);

// ---- dithering ------------------------------------------------------------------
// "sierra", "burkes", ... "bayer8x8" for 0 to 9; "sierra" for anything else.
std::string DitherMethodName(int code);

// ---- enumeration texts of the ticket ------------------------------------------------
// Texts written for the values 0, 1, 2 ... of the enumerated JO keys.
extern const std::vector<std::string_view> kJobOptionTexts;
extern const std::vector<std::string_view> kCompatibilityLevelTexts;
extern const std::vector<std::string_view> kAutoRotatePagesTexts;
extern const std::vector<std::string_view> kProcessColorModelTexts;
extern const std::vector<std::string_view> kImageCompressMethodTexts;  // colour and gray
extern const std::vector<std::string_view> kMonoCompressMethodTexts;
extern const std::vector<std::string_view> kDownsampleTypeTexts;
// The text of a value, empty when the value is outside the table.
std::string_view EnumText(const std::vector<std::string_view>& table, int64_t value);

// ---- writing ----------------------------------------------------------------------------
inline constexpr std::string_view kTicketJO = "JO";
inline constexpr std::string_view kTicketAll = "#ALL#";
inline constexpr std::string_view kTicketCompress = "SHRINKWELL";
inline constexpr std::string_view kTicketSign = "SEALMARK";
inline constexpr std::string_view kTicketCompressOrig = "SHRINKWELL_ORIG";
inline constexpr std::string_view kTicketSignOrig = "SEALMARK_ORIG";
// Line breaks of the mail bodies inside a ticket value.
inline constexpr std::string_view kTicketLineBreak = "%#BR#%";
// A mail body as a one-line value (every CR LF, CR or LF as the line break
// mark) and back (the mark as CR LF); also the form of "emails.ini".
std::string EncodeMailBody(std::string_view text);
std::string DecodeMailBody(std::string_view value);

// Writes the JO section, the sections of the job's parser entries and the
// sections of its enabled add-ins (then those of the original job's) into
// the ticket. Keys already in the file are replaced in place, others kept.
// The file is replaced once, atomically, at the end; when gathering the
// values fails, nothing is written. Returns 0, or -1 when the ticket could
// not be written (logged; the file is then unchanged).
int WriteJobTicket(platform::ini::TIniFile& ini, const JobOptions& job);
// Opens (creating, 0600) the ticket at path and writes the job into it.
int WriteJobTicketFile(const std::string& path, const JobOptions& job);

// ---- values given by name -------------------------------------------------------------------
// A key that tickets keep scrambled, in the section that keeps it so.
struct SectionKey {
  std::string_view section;
  std::string_view key;
};
// Every such key, read off the field tables: the job's own, each parser
// kind's section, and the add-in sections with their twins of the original
// job. Writers and the reader scramble exactly these.
const std::vector<SectionKey>& ScrambledTicketKeys();
// Whether the key is kept scrambled in that section (names ignoring case).
bool IsScrambledTicketKey(std::string_view section, std::string_view key);

// One value a client gives by section and key, in the clear.
struct TicketValue {
  std::string section;
  std::string key;
  std::string value;
};
// Writes the values in order, each as given, the scrambled keys' scrambled;
// whole or not at all, as WriteJobTicket. Throws EIniError when the ticket
// cannot be written.
void WriteTicketValues(platform::ini::TIniFile& ini, const std::vector<TicketValue>& values);

}  // namespace config
