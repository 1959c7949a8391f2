#pragma once
// INI files (settings files and job tickets).
//
// File rules:
// - Lines end with CR LF. A file created here is UTF-16LE beginning with the
//   byte-order mark FF FE. An existing file keeps its encoding: UTF-16LE
//   (FF FE), UTF-8 (EF BB BF) or, without a mark, Windows-1252. An existing
//   empty file counts as new.
// - "[Section]" opens a section; "key=value" lines belong to it. Section and
//   key names compare ignoring letter case; the first occurrence of a name
//   counts. Lines starting with ";" and lines without "=" are kept but never
//   match a key.
// - Reading trims blanks around the value, removes one pair of double or
//   single quotes around the whole value and returns at most 2,047
//   characters (UTF-16 code units, never half a surrogate pair).
// - Writing replaces an existing key's value in place, appends a new key at
//   the end of its section and a new section at the end of the file. Nothing
//   else in the file changes.
//
// The object holds no state between calls: every read loads the file and
// every write goes to the file at once, through an atomic replace, so that
// another process sees the old or the new file, never half of one. Writes of
// all TIniFile objects in this process are serialised. A write that fails is
// tried once more after 500 ms; when that fails too, EIniError "Unable to
// write to <path>" is thrown and the file is unchanged.
//
// A series of writes can be grouped between BeginUpdate and EndUpdate: the
// file is loaded once, reads and writes work on that copy, and EndUpdate
// replaces the file once (with the same retry rule), so a reader sees all of
// the series or none of it. Changes of a series that is never ended are
// dropped. Within a series, the object is the file's only writer.
//
// A value holds no line break (there is no escape in the format), a key no
// "=" and a section name no "]": such names or values are refused with
// EIniError before anything is written, so that a value can never add keys.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ini {

class EIniError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// How a file's text is stored.
enum class Encoding { Utf16Le, Utf8Bom, Ansi };

// The longest value a read returns, in UTF-16 code units.
constexpr size_t kMaxValueLength = 2047;
// Settings files are small; anything larger is not one of ours.
constexpr size_t kMaxFileSize = 16u << 20;

class TIniFile {
public:
  // secret: the file is kept 0600 (tickets, settings holding passwords);
  // otherwise a new file gets 0644 and an existing one keeps its mode. A file
  // larger than maxFileSize is not read (EIniError).
  explicit TIniFile(std::string path, bool secret = true, size_t maxFileSize = kMaxFileSize);
  ~TIniFile();
  TIniFile(TIniFile&&) noexcept;
  TIniFile& operator=(TIniFile&&) noexcept;
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return path_; }

  // ---- reading ----
  // An absent file or key gives the default (or nullopt). A file that exists
  // but cannot be read, is larger than the object's limit, or is not a
  // regular file (a FIFO or device is refused at once, never waited on)
  // throws EIniError "Unable to read <path>". A read looks its key up in an
  // index of the file's sections and keys: its cost does not grow with the
  // number of keys.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Decimal, or hexadecimal with "0x", "0X" or "$" (a hexadecimal bit pattern
  // up to 32 bits wraps like a 32-bit integer); anything else gives def.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // "true" or "1" (any case) is true, "false" or "0" false, anything else def.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // A decimal number with "." or "," as separator; anything else gives def.
  double ReadFloat(std::string_view section, std::string_view key, double def) const;

  // A seam for tests: they check that a file has, or lacks, a section.
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Section names in file order, each once.
  std::vector<std::string> ReadSections() const;
  // Key names of the section in file order, each once.
  std::vector<std::string> ReadSection(std::string_view section) const;

  // ---- writing ----
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  // "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // General format, at most 15 significant digits, with the regional decimal
  // separator (platform::text::Regional()).
  void WriteFloat(std::string_view section, std::string_view key, double value);
  // Removing what does not exist is no error and leaves the file untouched.
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

  // Starts a series (throws EIniError when an existing file cannot be read);
  // a nested call is ignored.
  void BeginUpdate();
  // Starts a series on text already read from the file (the caller opened it
  // once and checked it), so that the reads see those bytes and nothing the
  // path names later.
  void BeginUpdateFrom(std::string bytes);
  // Writes the series' changes, if any; throws EIniError "Unable to write to
  // <path>" when that fails twice. The series ends either way.
  void EndUpdate();
  // Ends the series and drops its changes: the file stays as it was.
  void CancelUpdate() noexcept;

  // The encoding the file has now (Utf16Le for a file that does not exist).
  // A seam for tests: they check that a file keeps the encoding it was read in.
  Encoding FileEncoding() const;

private:
  struct Pending;
  template <typename Edit>
  void Modify(Edit edit);

  std::string path_;
  bool secret_;
  size_t maxFileSize_;
  std::unique_ptr<Pending> pending_;
};

}  // namespace platform::ini
