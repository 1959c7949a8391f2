#include "pdf/core/PRTokeniser_unit.h"

#include <algorithm>
#include <limits>

#include "pdf/base/BaseRoutines_unit.h"
#include "platform/text.h"

namespace pdfcore {

TPDFTokeniser::TPDFTokeniser(TMemoryStream* stream) : Stream(stream), OwnsStream(false) {}

TPDFTokeniser::TPDFTokeniser(const TByteArray& bytes)
    : Stream(nullptr), OwnsStream(true),
      owned_(std::make_unique<TMemoryStream>(std::string(bytes.begin(), bytes.end()))) {
  Stream = owned_.get();
}

std::string TPDFTokeniser::ReadString(int n) {
  std::string s(size_t(std::max(n, 0)), '\0');
  if (n > 0) Stream->Read(s.data(), n);
  return s;
}

void TPDFTokeniser::BackOnePosition() {
  const int64_t p = GetFilePointer();
  if (p > 0) Seek(p - 1);
}

void TPDFTokeniser::SkipLineFeed() {
  const int c = Read();
  if (c != '\n' && c != -1) BackOnePosition();
}

template <class Keep>
void TPDFTokeniser::ReadRun(Keep keep) {
  // Straight over the bytes: a token is one run, never a byte at a time.
  const std::string& data = Stream->Bytes();
  const int64_t from = Stream->GetPosition();
  int64_t end = int64_t(data.size());
  if (Limit >= 0) end = std::min(end, Limit);
  int64_t to = from;
  while (to < end && keep(static_cast<unsigned char>(data[size_t(to)]))) ++to;
  const size_t have = TokenText.size();
  if (to > from && have + size_t(to - from) > kMaxTokenLength) {
    // Where the byte that passed the limit was read.
    Stream->SetPosition(from + int64_t(kMaxTokenLength - have) + 1);
    ThrowError("Token too long", "NextToken");
  }
  if (to > from) TokenText.append(data, size_t(from), size_t(to - from));
  Stream->SetPosition(to);
}

int TPDFTokeniser::GetHex(int b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

int32_t TPDFTokeniser::IntValue() const {
  // Plain digits (at most nine, with a sign) need no trimming or checks.
  {
    const std::string& t = TokenText;
    const size_t sign = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (t.size() > sign && t.size() - sign <= 9) {
      int32_t v = 0;
      size_t i = sign;
      for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
      if (i == t.size()) return t[0] == '-' ? -v : v;
    }
  }
  const std::string t = platform::text::Trim(TokenText);
  auto v = platform::text::TryStrToInt(t);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    pdfbase::RaiseError("'" + t + "' is not a valid integer value");
  return int32_t(*v);
}

void TPDFTokeniser::ThrowError(std::string_view message, std::string_view where) const {
  if (where.empty()) throw pdfbase::EPDFError(std::string(message), TPDFErrorKind::Damaged, -1, GetFilePointer());
  pdfbase::RaiseNamedError(std::string(message) + " at file pointer " + std::to_string(GetFilePointer()),
                           where, TPDFErrorKind::Damaged, -1, GetFilePointer());
}

void TPDFTokeniser::ReadLiteralString() {
  int nesting = 0;
  for (;;) {
    int c = Read();
    if (c == -1) ThrowError("Error reading string", "NextToken");
    if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (--nesting == -1) return;
    } else if (c == '\\') {
      c = Read();
      switch (c) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case '(': case ')': case '\\': break;
        case '\r':
          SkipLineFeed();
          continue;  // line continuation
        case '\n': continue;
        case -1: ThrowError("Error reading string", "NextToken");
        default:
          if (c >= '0' && c <= '7') {
            int v = c - '0';
            for (int k = 0; k < 2; ++k) {
              const int d = Read();
              if (d >= '0' && d <= '7') {
                v = v * 8 + (d - '0');
              } else {
                if (d != -1) BackOnePosition();
                break;
              }
            }
            c = v & 0xFF;
          }
          break;
      }
    } else if (c == '\r') {
      SkipLineFeed();
      c = '\n';
    }
    TokenText.push_back(char(c));
  }
}

void TPDFTokeniser::ReadHexString() {
  // The next digit's value, or -1 when ">" or the end of the data ends the
  // string.
  auto digit = [this]() {
    for (;;) {
      const int c = Read();
      if (c == '>' || c == -1) return -1;
      if (IsWhitespace(c)) continue;
      const int v = GetHex(c);
      if (v >= 0) return v;
      if (!Lenient) ThrowError("Error reading string", "NextToken");
      ++SkippedBytes;
    }
  };
  for (;;) {
    const int hi = digit();
    if (hi < 0) return;
    const int lo = digit();
    if (lo < 0) {
      TokenText.push_back(char(hi << 4));
      return;
    }
    TokenText.push_back(char(hi << 4 | lo));
  }
}

bool TPDFTokeniser::NextToken() {
  TokenText.clear();
  int c;
  do c = Read(); while (IsWhitespace(c));
  if (c == -1) return false;
  IsHexString = false;
  // A token ended by a delimiter leaves it for the next call; one ended by
  // the end of the data steps nothing back.
  auto readRun = [this](auto keep) { ReadRun(keep); };
  switch (c) {
    case '%':
      TokenType = ttComment;
      do c = Read(); while (c != -1 && c != '\r' && c != '\n');
      break;
    case '(':
      TokenType = ttString;
      ReadLiteralString();
      break;
    case '/':
      TokenType = ttName;
      readRun([](int b) { return !IsDelimiter(b); });
      break;
    case '<': {
      const int n = Read();
      if (n == '<') {
        TokenType = ttStartDic;
      } else {
        if (n != -1) BackOnePosition();
        TokenType = ttString;
        IsHexString = true;
        ReadHexString();
      }
      break;
    }
    case '>': {
      const int n = Read();
      if (n == '>') {
        TokenType = ttEndDic;
        break;
      }
      if (!Lenient) ThrowError("> not expected", "NextToken");
      if (n != -1) BackOnePosition();
      TokenType = ttOther;
      TokenText = ">";
      break;
    }
    case '[': TokenType = ttStartArray; break;
    case ']': TokenType = ttEndArray; break;
    default:
      if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
        TokenType = ttNumber;
        TokenText.push_back(char(c));
        readRun([](int b) { return b == '.' || (b >= '0' && b <= '9'); });
      } else {
        TokenText.push_back(char(c));
        readRun([](int b) { return !IsDelimiter(b); });
        TokenType = TokenText == "true" || TokenText == "false" ? ttBoolean : ttOther;
      }
      break;
  }
  return true;
}

// After a number token: the generation and "R" of a reference written
// plainly (white space, at most nine digits, white space, "R" ended by a
// delimiter or the end of the data), read straight from the bytes, as the
// two tokens they are would read; false, with nothing read, for anything
// else, which the tokens then decide.
bool TPDFTokeniser::TakeReference() {
  const std::string& d = Stream->Bytes();
  const int64_t end = Limit >= 0 ? std::min<int64_t>(Limit, Length()) : Length();
  int64_t p = GetFilePointer();
  auto white = [&](int64_t q) { return q < end && (kByteClass[static_cast<uint8_t>(d[size_t(q)])] & kWhite); };
  auto digit = [&](int64_t q) { return q < end && d[size_t(q)] >= '0' && d[size_t(q)] <= '9'; };
  while (white(p)) ++p;
  const int64_t generation = p;
  while (digit(p)) ++p;
  const int64_t generationEnd = p;
  if (p == generation || p - generation > 9 || (p < end && d[size_t(p)] == '.')) return false;
  while (white(p)) ++p;
  if (p >= end || d[size_t(p)] != 'R' || (p + 1 < end && !IsDelimiter(static_cast<uint8_t>(d[size_t(p + 1)]))))
    return false;
  // Past the "R" first, where the tokens would have left the position also
  // when a number then fails.
  Seek(p + 1);
  BecomeReference(std::string_view(d).substr(size_t(generation), size_t(generationEnd - generation)));
  return true;
}

// The token read, a number, with Generation the reference "N G R".
void TPDFTokeniser::BecomeReference(std::string_view generation) {
  const int32_t ref = IntValue();
  TokenText.assign(generation);
  const int32_t gen = IntValue();
  TokenType = ttRef;
  Reference = ref;
  Generation = gen;
  TokenText = "R";
}

bool TPDFTokeniser::NextValidToken() {
  // A number may start a reference "N G R"; when the data ends before the
  // reference is complete (a number last in an object stream), the number
  // stands alone.
  int level = 0;
  int64_t afterFirst = 0;
  std::string n1, n2;
  for (;;) {
    if (!NextToken()) {
      if (level == 0) ThrowError("Unexpected end of file", "NextValidToken");
      Seek(afterFirst);
      TokenType = ttNumber;
      TokenText = n1;
      return true;
    }
    if (TokenType == ttComment) continue;
    if (level == 0) {
      if (TokenType != ttNumber) return true;
      if (TakeReference()) return true;
      afterFirst = GetFilePointer();
      n1 = TokenText;
      level = 1;
    } else if (level == 1) {
      if (TokenType != ttNumber) {
        Seek(afterFirst);
        TokenType = ttNumber;
        TokenText = n1;
        return true;
      }
      n2 = TokenText;
      level = 2;
    } else {
      if (TokenType != ttOther || TokenText != "R") {
        Seek(afterFirst);
        TokenType = ttNumber;
        TokenText = n1;
        return true;
      }
      TokenText = n1;
      BecomeReference(n2);
      return true;
    }
  }
}

namespace {
// Finds "<prefix><major>." in the first KiB for one of the majors given and
// returns the character after the dot; Major tells which major matched.
char HeaderVersion(TPDFTokeniser& t, std::string_view prefix, std::string_view majors, bool fdf,
                   int& major, int64_t& offset) {
  t.Seek(0);
  t.TokenText = t.ReadString(1024);
  size_t best = std::string::npos;
  for (char m : majors) {
    const size_t p = t.TokenText.find(std::string(prefix) + m + '.');
    if (p < best) {
      best = p;
      major = m - '0';
    }
  }
  if (best == std::string::npos) {
    if (fdf) t.ThrowError("FDF header signature not found.", "checkFDFHeader");
    t.ThrowError("is not a valid PDF document!", "");
  }
  offset = int64_t(best);
  const size_t v = best + prefix.size() + 2;
  return v < t.TokenText.size() ? t.TokenText[v] : '\0';
}
}  // namespace

char TPDFTokeniser::checkPDFHeader() {
  return HeaderVersion(*this, "%PDF-", "12", false, MajorVersion, HeaderOffset);
}
char TPDFTokeniser::checkFDFHeader() {
  int major = 1;
  int64_t offset = 0;
  return HeaderVersion(*this, "%FDF-", "1", true, major, offset);
}

int64_t TPDFTokeniser::getStartXref() {
  const int64_t size = Length();
  const int64_t l = std::min<int64_t>(size, 1024);
  Seek(size - l);
  const std::string tail = ReadString(1024);
  const int64_t at = LastIndexOf("startxref", tail);
  if (at < 0) ThrowError("PDF startxref not found.", "getStartXref");
  return size - l + at;
}

int64_t TPDFTokeniser::LastIndexOf(std::string_view sub, std::string_view text) {
  const size_t p = text.rfind(sub);
  return p == std::string_view::npos ? -1 : int64_t(p);
}

// Copies one line into Buffer (at most its size), skipping leading white
// space, and steps over the line end (CR, LF or CR LF). When the line does
// not fit, the rest of it is skipped. False when the data ended before any
// byte was copied. When two bytes of room are left, " X" follows the line.
bool TPDFTokeniser::ReadLineSegment(TByteArray& buffer) {
  const size_t len = buffer.size();
  size_t ptr = 0;
  int c = -1;
  auto lineEnd = [&](int b) {
    if (b == -1 || b == '\n') return true;
    if (b == '\r') {
      SkipLineFeed();
      return true;
    }
    return false;
  };
  if (len > 0) {
    do c = Read(); while (IsWhitespace(c));
    // Whitespace includes CR and LF, so c is a line byte or the end here.
    while (c != -1) {
      if (lineEnd(c)) break;
      buffer[ptr++] = uint8_t(c);
      if (ptr >= len) break;
      c = Read();
    }
  }
  if (ptr >= len) {
    do c = Read(); while (!lineEnd(c));
  }
  if (c == -1 && ptr == 0) return false;
  if (ptr + 2 <= len) {
    buffer[ptr++] = ' ';
    buffer[ptr] = 'X';
  }
  return true;
}

TIntegerArray CheckObjectStart(const TByteArray& line) {
  try {
    TPDFTokeniser t(line);
    if (!t.NextToken() || t.TokenType != ttNumber) return {};
    const int32_t num = t.IntValue();
    if (!t.NextToken() || t.TokenType != ttNumber) return {};
    const int32_t gen = t.IntValue();
    if (!t.NextToken() || t.TokenText != "obj") return {};
    return {num, gen};
  } catch (...) {
    return {};
  }
}

}  // namespace pdfcore
