#pragma once
// Cuts PDF and FDF bytes into tokens; finds the header, the last startxref
// and object headers in lines of a damaged file. Builds no objects.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/core/DataTypes_unit.h"
#include "pdf/core/Streams_unit.h"

namespace pdfcore {

enum TTokenType : int {
  ttNumber = 1,
  ttString = 2,
  ttName = 3,
  ttComment = 4,
  ttStartArray = 5,
  ttEndArray = 6,
  ttStartDic = 7,
  ttEndDic = 8,
  ttRef = 9,
  ttBoolean = 10,
  ttOther = 11,
};

namespace tokeniser_detail {
// What each byte is to the scanner: white space (NUL, TAB, LF, FF, CR,
// space) or one of the delimiters % ( ) / < > [ ].
inline constexpr uint8_t kWhite = 1, kDelimiter = 2;
struct ByteClasses {
  uint8_t c[256] = {};
  constexpr ByteClasses() {
    for (int b : {0, 9, 10, 12, 13, 32}) c[b] = kWhite;
    for (int b : {'%', '(', ')', '/', '<', '>', '[', ']'}) c[b] = kDelimiter;
  }
  constexpr uint8_t operator[](int b) const { return c[b]; }
};
inline constexpr ByteClasses kByteClasses{};
}  // namespace tokeniser_detail

class TPDFTokeniser {
public:
  // Works on the caller's stream, which must outlive the tokeniser.
  explicit TPDFTokeniser(TMemoryStream* stream);
  // Copies the bytes into a stream of its own, positioned at 0.
  explicit TPDFTokeniser(const TByteArray& bytes);
  TPDFTokeniser(const TPDFTokeniser&) = delete;
  TPDFTokeniser& operator=(const TPDFTokeniser&) = delete;

  TMemoryStream* Stream;
  int TokenType = 0;
  std::string TokenText;
  int32_t Reference = 0;
  int32_t Generation = 0;
  bool IsHexString = false;
  bool OwnsStream;

  // Reads stop here as if the data ended (-1: no stop); a parse of untrusted
  // bytes that must stay bounded sets it.
  int64_t Limit = -1;
  // Set by the reader, which repairs what it can: a byte that is no
  // hexadecimal digit inside a hexadecimal string is skipped and counted in
  // SkippedBytes, and a lone ">" is a keyword token of its own, instead of
  // either ending the read with an error.
  bool Lenient = false;
  int64_t SkippedBytes = 0;
  // Names, numbers and keywords longer than this are refused.
  static constexpr size_t kMaxTokenLength = 65536;

  // 0..255, or -1 at the end of the data (or at Limit).
  int Read() {
    if (Limit >= 0 && Stream->GetPosition() >= Limit) return -1;
    return Stream->ReadByte();
  }
  // The next N bytes, zero bytes where the data ends.
  std::string ReadString(int n);
  void Seek(int64_t position) { Stream->SetPosition(position); }
  int64_t GetFilePointer() const { return Stream->GetPosition(); }
  int64_t Length() const { return Stream->GetSize(); }
  // No byte is left before Limit or the end of the data.
  bool AtEnd() const {
    const int64_t p = GetFilePointer();
    return p >= Length() || (Limit >= 0 && p >= Limit);
  }
  void BackOnePosition();
  // After a CR: takes the LF of a CR LF pair. At the end of the data nothing
  // is put back, so the CR is never read a second time.
  void SkipLineFeed();

  static bool IsWhitespace(int b) { return b >= 0 && b < 256 && (kByteClass[b] & kWhite); }
  static bool IsDelimiter(int b) { return b >= 0 && b < 256 && (kByteClass[b] & (kWhite | kDelimiter)); }
  static int GetHex(int b);

  // TokenText trimmed as a decimal integer; raises EPDFError otherwise.
  int32_t IntValue() const;

  // False at the end of the data.
  bool NextToken();
  // The next token that is not a comment; "N G R" becomes one reference.
  bool NextValidToken();
  // The minor version digit after "%PDF-1." ('0'..'9'); for a "%PDF-2.x"
  // header MajorVersion is 2 and the digit is the minor one.
  char checkPDFHeader();
  int MajorVersion = 1;
  // Where the header checkPDFHeader found begins (0 for a file that opens
  // with it).
  int64_t HeaderOffset = 0;
  char checkFDFHeader();
  int64_t getStartXref();
  // Reads one line into Buffer (its size is the room); see the cpp.
  bool ReadLineSegment(TByteArray& buffer);
  static int64_t LastIndexOf(std::string_view sub, std::string_view text);
  [[noreturn]] void ThrowError(std::string_view message, std::string_view where) const;

private:
  static constexpr uint8_t kWhite = tokeniser_detail::kWhite, kDelimiter = tokeniser_detail::kDelimiter;
  static constexpr const tokeniser_detail::ByteClasses& kByteClass = tokeniser_detail::kByteClasses;
  // Appends the bytes from the position on that Keep accepts to TokenText
  // and stops before the first it refuses (or at the end of the data).
  template <class Keep>
  void ReadRun(Keep keep);

  bool TakeReference();
  void BecomeReference(std::string_view generation);

  std::unique_ptr<TMemoryStream> owned_;
  void ReadLiteralString();
  void ReadHexString();
};

// [number, generation] when the line begins "N G obj", else empty.
TIntegerArray CheckObjectStart(const TByteArray& line);

}  // namespace pdfcore
