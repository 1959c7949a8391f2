/*
 * Turns PDF stream data into plain bytes and back. The codecs take a whole byte array and return a
 * new one, and DecodeStreamDataOrRaise chains them in the order of the request's filter list,
 * undoing a predictor right after Flate or LZW. EncodeStreamData runs the opposite way and returns
 * the filter names in the order a reader must apply them. The codecs share one process-wide output
 * limit, which keeps a small stream from unpacking into huge memory. They report trouble by
 * raising named errors, and only DecodeStreamData turns a failure into empty data. JBIG2 and JPEG
 * 2000 data go through an external tool and temporary files, and TFlateInflater serves callers
 * that receive Flate data piece by piece.
 */
#include "pdf/core/PDFFilters_unit.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/CCITTFaxDecode_unit.h"
#include "pdf/raster/ImageTools_unit.h"
#include "pdf/raster/JPGImage_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "platform/log.h"
#include "platform/text.h"

namespace pdfcore {

using pdfbase::RaiseNamedError;

namespace {
// Atomic because one thread may change the limit while others decode. Relaxed order is enough,
// since no other data is published through it. Decoders read it again at each check, so a change
// also reaches work already under way.
std::atomic<size_t> g_maxDecoded{kDefaultMaxDecodedSize};

[[noreturn]] void TooLarge(const char* where) {
  RaiseNamedError("Decoded data exceeds the limit of " +
                      platform::text::IntToStr(static_cast<int64_t>(MaxDecodedSize())) + " bytes.",
                  where, pdfbase::TPDFErrorKind::ResourceMissing);
}

// Grows out by n bytes, refusing to pass the limit.
void Reserve(const TByteArray& out, size_t n, const char* where) {
  // Only checks; the caller does the growing afterwards. Testing n against the limit first keeps
  // the subtraction from wrapping. With a limit of 100 and 90 bytes held, n = 10 passes and n = 20
  // raises.
  if (n > MaxDecodedSize() || out.size() > MaxDecodedSize() - n) TooLarge(where);
}

// Runs f; on failure reports the message and gives empty data. Only the
// filter chain uses it: the single codecs raise.
template <class F>
TByteArray EmptyOnFailure(F&& f) {
  // An exception drops whatever the codec had produced so far, so the caller gets either the
  // complete result or an empty array, with no partial data between.
  try {
    return f();
  } catch (const std::exception& e) {
    platform::log::Error(e.what());
  } catch (...) {
    platform::log::Error("Stream decoding failed.");
  }
  return {};
}

// Gives -1 for a character that is no hex digit; callers must test for that before using the
// value.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Packs codes of varying width into bytes, high bit first, as LZW needs. Between calls acc_ holds
// fewer than 8 pending bits, in its low end, and bits_ counts them. Flush must follow the last
// Put, or those pending bits are lost.
class BitWriter {
public:
  // The code must fit in width bits, since higher bits would spoil the pending ones. Put(256, 9)
  // on an empty writer emits 0x80 and keeps one zero bit pending.
  void Put(uint32_t code, int width) {
    acc_ = (acc_ << width) | code;
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      out.push_back(static_cast<uint8_t>(acc_ >> bits_));
    }
    acc_ &= (uint64_t(1) << bits_) - 1;
  }
  // Fills the last byte with zero bits on the right: pending bits 101 become 0xA0.
  void Flush() {
    if (bits_ > 0) out.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
    bits_ = 0;
    acc_ = 0;
  }
  TByteArray out;

private:
  uint64_t acc_ = 0;
  int bits_ = 0;
};
}  // namespace

size_t MaxDecodedSize() { return g_maxDecoded.load(std::memory_order_relaxed); }
void SetMaxDecodedSize(size_t bytes) { g_maxDecoded.store(bytes, std::memory_order_relaxed); }

// ---- Flate -----------------------------------------------------------------------
// The window and the hash tables are sized to the data: zlib's defaults
// take about 256 KB, which the allocator hands back to the system after
// each small stream and must fault in and clear again for the next (a
// thousand one-page files each paid that for a hint stream of a hundred
// bytes). A window that holds the whole input loses no match; the literal
// buffer stays at 4 KB or more, so stored blocks add no more than 5 bytes
// in 4 KB.
TByteArray EncodeFlate(const TByteArray& data, int levelIndex) {
  // The caller's index picks stored, fastest, zlib's default or best compression; an index outside
  // 0 to 3 is clamped to the nearest end.
  static const int levels[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
  const int level = levels[std::clamp(levelIndex, 0, 3)];
  constexpr size_t kLookahead = 262;  // the part of the window a match cannot reach
  // For 100 bytes, 362 fits in 512 and the window stays at 9 bits; for 1000 bytes, 1262 needs 11
  // bits. From 15 bits on, zlib's maximum, the window no longer holds the whole input.
  int windowBits = 9;
  while (windowBits < 15 && (size_t(1) << windowBits) < data.size() + kLookahead) ++windowBits;
  // Gives 6 for windows up to 12 bits, 7 for 13 and 8 from 14 on. The lower bound of 6 is what
  // keeps the literal buffer at 4 KB.
  const int memLevel = std::clamp(windowBits - 6, 6, 8);
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    RaiseNamedError("Compression failed.", "EncodeFlate");
  // The bound depends on the window and memory level, so it can be asked for only after
  // deflateInit2.
  TByteArray out(deflateBound(&zs, static_cast<uLong>(data.size())));
  // zlib counts in 32 bits: larger data goes in pieces. Its bound is a few
  // bytes short for tiny stored data under small tables, so a full output
  // grows.
  constexpr size_t kPiece = size_t(1) << 30;
  size_t in = 0, made = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    // deflate needs room to make progress; with none it would return Z_BUF_ERROR and end the loop
    // as a failure. The constant 64 makes even a tiny buffer grow usefully.
    if (made == out.size()) out.resize(out.size() + out.size() / 8 + 64);
    zs.next_in = const_cast<Bytef*>(data.data() + in);
    zs.avail_in = static_cast<uInt>(std::min(kPiece, data.size() - in));
    zs.next_out = out.data() + made;
    zs.avail_out = static_cast<uInt>(std::min(kPiece, out.size() - made));
    // Z_FINISH may be given only when the rest of the input is on offer, and then has to be
    // repeated until Z_STREAM_END. For empty data this holds in the first round, which yields a
    // valid empty stream.
    const bool last = in + zs.avail_in == data.size();
    const uInt given = zs.avail_in, room = zs.avail_out;
    result = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
    in += given - zs.avail_in;
    made += room - zs.avail_out;
  }
  // The output is cut to what was made and zlib's state is released before the result is judged,
  // so raising here leaves no state behind.
  out.resize(made);
  deflateEnd(&zs);
  if (result != Z_STREAM_END) RaiseNamedError("Compression failed.", "EncodeFlate");
  return out;
}

// Inflates a complete zlib stream in one call into memory that place supplies. place may be called
// several times with growing sizes, and each attempt starts again from the first byte, so earlier
// contents need not be kept. Returns the decoded size, or nullopt for empty input, damaged data,
// output larger than cap, or a null buffer from place; it does not say which.
std::optional<size_t> InflateWholeInto(std::string_view raw, size_t cap,
                                       const std::function<uint8_t*(size_t room)>& place) {
  // One inflater per thread, kept: making one costs more than a small
  // stream's inflation.
  struct TDecompressor {
    libdeflate_decompressor* Handle = libdeflate_alloc_decompressor();
    ~TDecompressor() { libdeflate_free_decompressor(Handle); }
  };
  // A decompressor may not be used by two threads at once, hence one for each thread, freed when
  // the thread ends. If its allocation failed, the handle stays null and the function reports no
  // result.
  thread_local TDecompressor decompressor;
  if (!decompressor.Handle || raw.empty() || cap == 0) return std::nullopt;
  // The decoded size is not recorded: a first guess of four times the input
  // (typical of page content), doubled while it is too small, up to Cap.
  size_t room = std::clamp<size_t>(raw.size() > cap / 4 ? cap : raw.size() * 4, std::min(cap, size_t(16) << 10), cap);
  for (;;) {
    uint8_t* out = place(room);
    if (!out) return std::nullopt;
    // Asking for made lets the output be shorter than room; without it libdeflate demands that the
    // stream fill the buffer exactly.
    size_t used = 0, made = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor.Handle, raw.data(), raw.size(), out, room, &used, &made);
    if (result == LIBDEFLATE_SUCCESS) return made;
    // Only a lack of space is worth another attempt, and only below cap. Other results mean that
    // the data cannot be decoded, whatever the size.
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room >= cap) return std::nullopt;
    room = room > cap / 2 ? cap : room * 2;
  }
}

// Leaves Data null both when decoding fails and when the output passes the limit. DecodeFlate then
// decodes again with zlib, which raises the error that fits the cause.
TInflated InflateWhole(std::string_view raw) {
  // Up to the limit and one byte more, so that data past the limit is told
  // apart.
  const size_t limit = MaxDecodedSize();
  // Adding one to SIZE_MAX would wrap to 0, a cap that InflateWholeInto refuses.
  const size_t cap = limit == SIZE_MAX ? limit : limit + 1;
  std::unique_ptr<uint8_t[]> buffer;
  const std::optional<size_t> made = InflateWholeInto(raw, cap, [&buffer](size_t room) {
    // Never cleared first: the inflater writes every byte it reports.
    buffer.reset();
    // The old buffer is already gone at this point, so the smaller and the larger one are not held
    // together.
    buffer.reset(new uint8_t[room]);
    return buffer.get();
  });
  TInflated out;
  if (!made || *made > limit) return out;
  out.Data = std::move(buffer);
  out.Size = *made;
  return out;
}

// Tries libdeflate on the whole stream first and falls back to zlib, which works step by step and
// can tell damaged data from data past the limit. Empty input ends in the error for damaged data.
TByteArray DecodeFlate(const TByteArray& data) {
  {
    const TInflated whole =
        InflateWhole(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // The test is on Data, not on Size, because a valid stream may decode to zero bytes.
    if (whole.Data) return TByteArray(whole.Data.get(), whole.Data.get() + whole.Size);
  }
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) RaiseNamedError("Inflate cannot start.", "DecodeFlate");
  // Inflated into a buffer that is never cleared first and grows by
  // doubling; the result is one copy of what it holds.
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0, size = 0;
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  int rc = Z_OK;
  try {
    while (rc != Z_STREAM_END) {
      // Asks for as much again as is already there, between 16 KB and 16 MB, so the number of
      // rounds stays small without one huge step.
      size_t chunk = std::clamp<size_t>(size, 16384, size_t(16) << 20);
      if (size >= MaxDecodedSize()) TooLarge("DecodeFlate");
      // Leaves room for one byte past the limit, so that an overrun shows. With a limit of 100000
      // and 65536 bytes held, the chunk is 34465 and size can reach 100001, which is then refused.
      chunk = std::min(chunk, MaxDecodedSize() - size + 1);
      if (size + chunk > capacity) {
        const size_t grown = std::max(size + chunk, capacity * 2);
        std::unique_ptr<uint8_t[]> larger(new uint8_t[grown]);
        if (size > 0) std::memcpy(larger.get(), buffer.get(), size);
        buffer = std::move(larger);
        capacity = grown;
      }
      zs.next_out = buffer.get() + size;
      zs.avail_out = static_cast<uInt>(chunk);
      rc = inflate(&zs, Z_NO_FLUSH);
      size += chunk - zs.avail_out;
      if (rc == Z_STREAM_END) break;
      // Z_OK with the input used up and output room to spare means the stream stops before its end
      // mark: it was cut short.
      if (rc != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0))
        RaiseNamedError("Flate data is damaged or truncated.", "DecodeFlate");
    }
    // Needed once more here, because the break at the end of the stream skips the check at the top
    // of the loop.
    if (size > MaxDecodedSize()) TooLarge("DecodeFlate");
  } catch (...) {
    inflateEnd(&zs);
    throw;
  }
  inflateEnd(&zs);
  return TByteArray(buffer.get(), buffer.get() + size);
}

// zlib's internal state points back to its z_stream, so the structure must stay at one address.
// Holding State on the heap through state_ ensures that.
struct TFlateInflater::State {
  z_stream zs{};
  // The output piece starts small (most streams are small) and doubles
  // each time it fills, up to the piece size; it is never cleared first.
  std::unique_ptr<char[]> piece;
  size_t size = 0;
  // Discards the old contents, so it may be called only once the piece has gone to the sink. At
  // the full piece size it does nothing and the same buffer is used again.
  void Grow() {
    const size_t next = size == 0 ? size_t(16) << 10 : std::min(size * 2, kFlatePieceSize);
    if (next == size) return;
    piece.reset(new char[next]);
    size = next;
  }
};

TFlateInflater::TFlateInflater(TSink sink) : state_(std::make_unique<State>()), sink_(std::move(sink)) {
  if (inflateInit(&state_->zs) != Z_OK) RaiseNamedError("Inflate cannot start.", "DecodeFlate");
}

TFlateInflater::~TFlateInflater() { inflateEnd(&state_->zs); }

// Accepts the stream cut at any point, since zlib's state carries over from call to call. The view
// given to the sink is valid only during that call, as the next round overwrites or replaces the
// piece. Input after the end of the stream is ignored. After the last Write the caller should call
// Finish.
void TFlateInflater::Write(std::string_view raw) {
  z_stream& zs = state_->zs;
  while (!raw.empty() && !ended_) {
    const size_t in = std::min<size_t>(raw.size(), UINT32_MAX);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    zs.avail_in = static_cast<uInt>(in);
    // Inflate until this input is used up and the output has room left,
    // which means zlib holds nothing more it could give for it.
    do {
      // The first piece is made only when data arrives, so an inflater that gets none allocates no
      // output buffer.
      if (state_->size == 0) state_->Grow();
      zs.next_out = reinterpret_cast<Bytef*>(state_->piece.get());
      zs.avail_out = static_cast<uInt>(state_->size);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      const size_t got = state_->size - zs.avail_out;
      // Z_BUF_ERROR without output is no damage: it comes when the previous round filled the piece
      // exactly and had also used all the input, which leaves nothing to do in this extra round.
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && got == 0))
        RaiseNamedError("Flate data is damaged or truncated.", "DecodeFlate");
      // Checked before the sink is called, so the sink does not receive bytes past the limit. The
      // form of the comparison cannot overflow.
      if (got > MaxDecodedSize() || decoded_ > MaxDecodedSize() - got) TooLarge("DecodeFlate");
      decoded_ += got;
      if (got > 0) sink_(std::string_view(state_->piece.get(), got));
      if (rc == Z_STREAM_END) ended_ = true;
      // A full piece suggests that more output is waiting, so the next round gets a larger one.
      if (!ended_ && zs.avail_out == 0) state_->Grow();
    } while (!ended_ && zs.avail_out == 0);
    raw.remove_prefix(in - zs.avail_in);
    // inflate stopped although it had both input and output room. Raising here keeps the outer
    // loop from offering the same bytes again.
    if (!ended_ && zs.avail_in != 0) RaiseNamedError("Flate data is damaged or truncated.", "DecodeFlate");
  }
}

// Write cannot know whether more input will come, so a stream that was cut short is detected only
// here. An inflater that was given no data raises as well.
void TFlateInflater::Finish() {
  if (!ended_) RaiseNamedError("Flate data is damaged or truncated.", "DecodeFlate");
}

// ---- ASCIIHex ------------------------------------------------------------------------
TByteArray DecodeASCIIHex(const TByteArray& data) {
  TByteArray out;
  out.reserve(data.size() / 2 + 1);
  // Holds the first character of a pair as it was read, not its value. The check for hex digits
  // waits until the pair is complete, and a pair with a wrong character is dropped whole: "4x41>"
  // gives the single byte 0x41.
  int first = -2;  // -2: no pending character
  for (uint8_t c : data) {
    if (c == '>') break;
    if (pdfbase::IsWhitespaceByte(c)) continue;
    if (first == -2) {
      first = c;
      continue;
    }
    int hi = HexValue(static_cast<uint8_t>(first)), lo = HexValue(c);
    if (hi >= 0 && lo >= 0) out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    first = -2;
  }
  // An odd last digit counts as if a 0 followed, so "7>" gives 0x70.
  if (first != -2 && HexValue(static_cast<uint8_t>(first)) >= 0)
    out.push_back(static_cast<uint8_t>(HexValue(static_cast<uint8_t>(first)) * 16));
  return out;
}

// Writes two upper-case digits for each byte and the end mark '>', which is exactly the 2n + 1
// bytes reserved.
TByteArray EncodeASCIIHex(const TByteArray& data) {
  static const char digits[] = "0123456789ABCDEF";
  TByteArray out;
  out.reserve(data.size() * 2 + 1);
  for (uint8_t b : data) {
    out.push_back(static_cast<uint8_t>(digits[b >> 4]));
    out.push_back(static_cast<uint8_t>(digits[b & 15]));
  }
  out.push_back('>');
  return out;
}

// ---- ASCII85 ----------------------------------------------------------------------------
TByteArray DecodeASCII85(const TByteArray& data) {
  TByteArray out;
  out.reserve(data.size() / 5 * 4 + 4);
  // 64 bits wide, because five characters can exceed 32 bits: "uuuuu" is 4437053124, above the
  // largest allowed 4294967295, and must be seen as out of range instead of wrapping.
  uint64_t value = 0;
  int k = 0;
  static const uint64_t pow85[] = {52200625, 614125, 7225, 85, 1};
  for (uint8_t c : data) {
    if (c == '~') break;
    if (pdfbase::IsWhitespaceByte(c)) continue;
    // The short form of four zero bytes counts only between groups. Inside a group 'z' falls
    // through to the range check and raises, as it lies above 'u'.
    if (c == 'z' && k == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') RaiseNamedError("Invalid character in ASCII85 data.", "DecodeASCII85");
    value += uint64_t(c - 33) * pow85[k];
    if (++k == 5) {
      if (value > UINT32_MAX) RaiseNamedError("ASCII85 group out of range.", "DecodeASCII85");
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(value >> s));
      value = 0;
      k = 0;
    }
  }
  // k characters left over give k - 1 bytes. Adding one unit of the last digit makes up for the
  // digits that are absent: "5l" is 1090071875, whose top byte is 64, and with 614125 added it
  // becomes 65, the 'A' that was encoded. A single character left over holds less than a byte and
  // is dropped.
  if (k >= 2) {
    value += pow85[k - 1];
    if (value > UINT32_MAX) RaiseNamedError("ASCII85 group out of range.", "DecodeASCII85");
    for (int i = 0; i < k - 1; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
  }
  return out;
}

TByteArray EncodeASCII85(const TByteArray& data) {
  TByteArray out;
  out.reserve(data.size() / 4 * 5 + 8);
  for (size_t i = 0; i < data.size(); i += 4) {
    size_t n = std::min<size_t>(4, data.size() - i);
    uint32_t v = 0;
    // A short last group is filled up with zero bytes, so the digits have the same weights as in a
    // full group.
    for (size_t j = 0; j < 4; ++j) v = (v << 8) | (j < n ? data[i + j] : 0);
    // Only a full group may become 'z'; a shorter one would decode to four bytes. One zero byte at
    // the end is written as "!!" instead.
    if (n == 4 && v == 0) {
      out.push_back('z');
      continue;
    }
    char digits[5];
    for (int j = 4; j >= 0; --j) {
      digits[j] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    // n bytes need n + 1 digits, which is how the decoder recovers the length: the single byte 'A'
    // becomes "5l".
    out.insert(out.end(), digits, digits + n + 1);
  }
  out.push_back('~');
  out.push_back('>');
  return out;
}

// ---- RunLength ---------------------------------------------------------------------------
TByteArray DecodeRunLength(const TByteArray& data) {
  TByteArray out;
  size_t i = 0;
  while (i < data.size()) {
    // A length byte of 0 to 127 copies the next len + 1 bytes; 129 to 255 repeats the next byte
    // 257 - len times, so 254 means three times; 128 ends the data. Data without the end mark is
    // accepted.
    uint8_t len = data[i++];
    if (len == 128) break;
    if (len < 128) {
      // A literal that claims more bytes than remain is cut to what is there, with no error.
      size_t n = std::min<size_t>(len + 1u, data.size() - i);
      Reserve(out, n, "DecodeRunLength");
      out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(i),
                 data.begin() + static_cast<ptrdiff_t>(i + n));
      i += n;
    } else {
      if (i >= data.size()) break;
      Reserve(out, 257u - len, "DecodeRunLength");
      out.insert(out.end(), 257u - len, data[i++]);
    }
  }
  return out;
}

// Bytes 5 5 5 7 become 254 5, then 0 7, then the end mark 128. Bytes from litStart up to i are
// those still waiting to be written as literals.
TByteArray EncodeRunLength(const TByteArray& data) {
  TByteArray out;
  size_t i = 0, n = data.size();
  auto literal = [&](size_t from, size_t to) {
    while (from < to) {
      // A length byte covers at most 128 literal bytes, so longer stretches are split.
      size_t len = std::min<size_t>(128, to - from);
      out.push_back(static_cast<uint8_t>(len - 1));
      out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(from),
                 data.begin() + static_cast<ptrdiff_t>(from + len));
      from += len;
    }
  };
  size_t litStart = 0;
  while (i < n) {
    // Runs stop at 128 because 257 - 128 = 129 is the lowest repeat code; one more would produce
    // 128, the end mark.
    size_t run = 1;
    while (i + run < n && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      // The waiting literals come before the run in the data, so they must be written first.
      literal(litStart, i);
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(data[i]);
      i += run;
      litStart = i;
    } else {
      ++i;
    }
  }
  literal(litStart, n);
  out.push_back(128);
  return out;
}

// ---- LZW --------------------------------------------------------------------------------------
TByteArray DecodeLZW(const TByteArray& data) {
  {
    TByteArray out;
    // The clear code 256 that opens the data gives the bytes 0 and 1 when packed low bit first;
    // packed high bit first, it starts with 0x80.
    if (data.size() >= 2 && data[0] == 0 && data[1] == 1)
      RaiseNamedError("Old-style (LSB-first) LZW data is not supported.", "DecodeLZW",
                      pdfbase::TPDFErrorKind::Unsupported);
    // A string is stored as its last byte plus a link to the string before it, so an entry has a
    // fixed size however long its string is. first and length spare a walk along the links when an
    // entry is added or written.
    struct Entry {
      int32_t prefix;
      uint8_t last, first;
      uint32_t length;
    };
    std::vector<Entry> table(4096);
    for (int i = 0; i < 256; ++i) table[i] = {-1, uint8_t(i), uint8_t(i), 1};
    // Codes 256 and 257 are the clear and end codes, so new strings start at 258. prev is -1 while
    // there is no previous string, at the start and after a clear.
    int next = 258, width = 9, prev = -1;
    uint64_t bitPos = 0, totalBits = uint64_t(data.size()) * 8;
    // The links run from the last byte to the first, so the output is enlarged first and then
    // filled from its end.
    auto emit = [&](int code) {
      uint32_t len = table[code].length;
      Reserve(out, len, "DecodeLZW");
      size_t at = out.size();
      out.resize(at + len);
      for (int c = code; c >= 0; c = table[c].prefix) out[at + --len] = table[c].last;
    };
    // The width grows one code early: once entry 510 is stored, next is 511 and the following code
    // is read with 10 bits. EncodeLZW follows the same rule, and a change on one side alone would
    // put the two out of step.
    auto add = [&](int prefix, uint8_t last) {
      if (next >= 4096) return;  // table full without a clear: stop growing it
      table[next] = {prefix, last, table[prefix].first, table[prefix].length + 1};
      ++next;
      if (next == 511) width = 10;
      else if (next == 1023) width = 11;
      else if (next == 2047) width = 12;
    };
    // Stops when fewer bits remain than a code needs, so data without an end code still decodes
    // and padding bits in the last byte are ignored.
    while (bitPos + uint64_t(width) <= totalBits) {
      int code = 0;
      for (int b = 0; b < width; ++b, ++bitPos)
        code = (code << 1) | ((data[bitPos >> 3] >> (7 - (bitPos & 7))) & 1);
      pdfbase::ProcessMessages();
      if (code == 256) {
        next = 258;
        width = 9;
        prev = -1;
        continue;
      }
      if (code == 257) break;
      if (prev < 0) {
        // Right after a clear only the 256 single bytes are defined, so a higher code refers to
        // nothing.
        if (code >= next) RaiseNamedError("LZW code without a previous string.", "DecodeLZW");
        emit(code);
        prev = code;
        continue;
      }
      if (code < next) {
        emit(code);
        add(prev, table[code].first);
        prev = code;
      } else {
        // The string being defined: previous string + its first byte.
        uint8_t first = table[prev].first;
        // For "AAA" the codes are 65 and 258: when 258 arrives it is not in the table yet, so its
        // text must be the previous "A" plus that string's first byte, "AA".
        emit(prev);
        Reserve(out, 1, "DecodeLZW");
        out.push_back(first);
        // When the table is full, add stores nothing; prev then stays on the old string instead of
        // naming an entry that was not made.
        int before = next;
        add(prev, first);
        if (next > before) prev = next - 1;
      }
      continue;
    }
    return out;
  }
}

// Extends the current string, held as the code prefix, while the table knows it with the next byte
// added; otherwise it writes prefix, stores the longer string and starts again from that byte.
// Empty input gives empty output, without even a clear or end code.
TByteArray EncodeLZW(const TByteArray& data) {
  if (data.empty()) return {};
  // At most 3836 strings, codes 258 to 4093, are stored between clears, so free slots remain and a
  // search ends. The size is prime, so any probe step visits every slot.
  constexpr int kHashSize = 9001;
  std::vector<int32_t> keys(kHashSize, -1);
  std::vector<uint16_t> codes(kHashSize, 0);
  BitWriter w;
  int width = 9, next = 258;
  uint64_t bytesIn = 0, bitsOut = 0, checkpoint = 1000, best = 0;
  auto put = [&](int code) {
    w.Put(static_cast<uint32_t>(code), width);
    bitsOut += uint64_t(width);
  };
  auto reset = [&] {
    std::fill(keys.begin(), keys.end(), -1);
    // The clear code must go out before width is reset, because the reader still expects the old
    // width for it.
    put(256);
    width = 9;
    next = 258;
    best = 0;
    bytesIn = 0;
    bitsOut = 0;
    checkpoint = 1000;
  };
  put(256);
  int prefix = data[0];
  bytesIn = 1;
  for (size_t i = 1; i < data.size(); ++i) {
    int c = data[i];
    ++bytesIn;
    // prefix is below 4096, so each pair of prefix and byte has its own key and equal keys mean
    // equal strings.
    int32_t fcode = prefix + c * 4096;
    int h = ((c << 5) ^ prefix) % kHashSize;
    bool hit = false;
    if (keys[h] == fcode) {
      hit = true;
    } else if (keys[h] >= 0) {
      int disp = h == 0 ? 1 : kHashSize - h;
      for (;;) {
        h -= disp;
        if (h < 0) h += kHashSize;
        if (keys[h] == fcode) {
          hit = true;
          break;
        }
        if (keys[h] < 0) break;
      }
    }
    if (hit) {
      prefix = codes[h];
      continue;
    }
    put(prefix);
    prefix = c;
    keys[h] = fcode;
    codes[h] = static_cast<uint16_t>(next);
    int stored = next++;
    // Clearing here, with c kept as the next prefix, ensures that 12 bits are enough for every
    // code.
    if (stored >= 4093) {
      reset();
    } else if (next > (1 << width) - 1) {
      // The writer's table is one entry ahead of the reader's, which can add a string only when
      // the following code arrives. So the width grows when next is 512 here and 511 in DecodeLZW,
      // at the same code in the data.
      if (width < 12) ++width;
    } else if (bytesIn >= checkpoint) {
      checkpoint = bytesIn + 1000;
      // The ratio of input bytes to output bits, scaled by 256 to keep fractions: 1000 bytes in
      // 4000 bits give 64. If a later check finds no gain, say 2000 bytes in 9000 bits for 56, the
      // table no longer suits the data and is cleared. Large counts divide the bits instead, which
      // keeps the product small.
      uint64_t ratio = bytesIn < 8388608 ? bytesIn * 256 / std::max<uint64_t>(bitsOut, 1)
                                         : bytesIn / std::max<uint64_t>(bitsOut / 256, 1);
      if (ratio > best) best = ratio;
      else reset();
    }
  }
  put(prefix);
  // The reader adds a table entry for the code just written before it reads
  // the end code, so the width may have grown for it.
  if (next + 1 > (1 << width) - 1 && width < 12) ++width;
  put(257);
  // The end code may finish inside a byte, so its remaining bits have to be pushed out.
  w.Flush();
  return std::move(w.out);
}

// ---- predictors ------------------------------------------------------------------------
TByteArray DecodePredictor(const TByteArray& data, const TDecodeParms& parms) {
  if (!parms.present || !parms.Predictor || *parms.Predictor <= 1) return data;
  // 2 is the TIFF predictor. From 10 on the exact value does not matter, because the type byte
  // before each row names the PNG filter.
  int64_t predictor = *parms.Predictor;
  if (predictor >= 3 && predictor <= 9) RaiseNamedError("PNG filter unknown.", "DecodePredictor");
  int64_t columns = parms.Columns.value_or(1), colors = parms.Colors.value_or(1),
          bpc = parms.BitsPerComponent.value_or(8);
  int64_t bits = 0;
  // colors times bpc is at most 8192, so only the product with columns can overflow. The limit on
  // bits also bounds the row buffer allocated below.
  if (columns < 1 || colors < 1 || bpc < 1 || colors > 256 || bpc > 32 ||
      __builtin_mul_overflow(columns, colors * bpc, &bits) || bits > int64_t(MaxDecodedSize()) * 8)
    RaiseNamedError("Predictor parameters out of range.", "DecodePredictor");
  // With 5 columns, 3 colours and 4 bits, a row has 60 bits and takes 8 bytes, and bpp is 2. bpp
  // is the distance back to the matching byte of the pixel to the left, and at least 1 for pixels
  // smaller than a byte.
  size_t rowBytes = static_cast<size_t>((bits + 7) / 8);
  size_t bpp = static_cast<size_t>(std::max<int64_t>(1, (colors * bpc + 7) / 8));
  TByteArray out;
  if (predictor == 2) {
    out = data;
    if (bpc != 8 && bpc != 1) return out;
    for (size_t row = 0; row < out.size(); row += rowBytes) {
      uint8_t* p = out.data() + row;
      size_t n = std::min(rowBytes, out.size() - row);
      if (bpc == 8) {
        // Runs left to right because each sum needs the neighbour already restored: 10, 5, 5 with
        // one colour becomes 10, 15, 20. Sums wrap at 256 by design.
        for (size_t i = bpp; i < n; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - bpp]);
      } else {
        size_t pixels = std::min<size_t>(n * 8, size_t(columns) * size_t(colors));
        // With one-bit samples, adding the sample to the left is the same as flipping the bit when
        // that sample is 1. The first pixel has no neighbour and stays as it is.
        for (size_t i = size_t(colors); i < pixels; ++i) {
          int prev = (p[(i - colors) >> 3] >> (7 - ((i - colors) & 7))) & 1;
          if (prev) p[i >> 3] ^= static_cast<uint8_t>(0x80 >> (i & 7));
        }
      }
    }
    return out;
  }
  // PNG: a filter-type byte before every row.
  out.reserve(data.size());
  // Starts as zeros, because the first row has to be decoded as if a row of zeros stood above it.
  TByteArray prior(rowBytes, 0);
  for (size_t pos = 0; pos < data.size(); pos += rowBytes + 1) {
    uint8_t type = data[pos];
    // The last row may be shorter than rowBytes, down to nothing after its type byte; only the
    // bytes present are decoded.
    size_t n = std::min(rowBytes, data.size() - pos - 1);
    const uint8_t* in = data.data() + pos + 1;
    size_t start = out.size();
    out.resize(start + n);
    uint8_t* cur = out.data() + start;
    for (size_t i = 0; i < n; ++i) {
      // left and upLeft count as 0 for the first pixel. The neighbours are decoded values from cur
      // and prior, not the filtered input.
      int left = i >= bpp ? cur[i - bpp] : 0, up = prior[i], upLeft = i >= bpp ? prior[i - bpp] : 0;
      int v;
      switch (type) {
        case 0: v = in[i]; break;
        case 1: v = in[i] + left; break;
        case 2: v = in[i] + up; break;
        // The sum is formed as int, so it does not wrap at 256 before it is halved.
        case 3: v = in[i] + (left + up) / 2; break;
        case 4: {
          // Paeth: takes the neighbour closest to left + up - upLeft, with ties going to left,
          // then up. For left 10, up 20 and upLeft 10 the estimate is 20, so up is used.
          int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up),
              pc = std::abs(p - upLeft);
          v = in[i] + ((pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft));
          break;
        }
        default: RaiseNamedError("PNG filter unknown.", "DecodePredictor");
      }
      cur[i] = static_cast<uint8_t>(v);
    }
    // A copy rather than a pointer to the row, since the next resize of out may move its memory.
    std::copy(cur, cur + n, prior.begin());
  }
  return out;
}

// ---- CCITT ------------------------------------------------------------------------------------
TByteArray DecodeCCITTFax(const TByteArray& data, int64_t K, bool EndOfLine,
                          bool EncodedByteAlign, int64_t Columns, int64_t Rows,
                          bool EndOfBlock, bool BlackIs1) {
  {
    if (Columns < 1) Columns = 1;
    // Rows must be known, as the output size is fixed in advance; without any there is nothing to
    // decode.
    if (Rows < 1) return TByteArray();
    // Rows are padded to whole bytes, so 1728 columns take 216 bytes. The size is checked before
    // the output is allocated.
    int64_t rowBytes = (Columns + 7) / 8, size = 0;
    if (Columns > (int64_t(1) << 24) || __builtin_mul_overflow(rowBytes, Rows, &size) ||
        size > int64_t(MaxDecodedSize()))
      RaiseNamedError("Image of " + platform::text::IntToStr(Columns) + " x " +
                          platform::text::IntToStr(Rows) + " pixels exceeds the limit of " +
                          platform::text::IntToStr(int64_t(MaxDecodedSize())) + " bytes.",
                      "DecodeCCITTFax");
    TByteArray out(static_cast<size_t>(size));
    CCITTFaxDecode decoder(data, K, EndOfLine, EncodedByteAlign, Columns, Rows, EndOfBlock, BlackIs1);
    decoder.Reset();
    for (size_t i = 0; i < out.size(); ++i) {
      int c = decoder.GetChar();
      if (c < 0) {
        // When the decoder ends early the rest is filled with 1 bits, which is white unless
        // BlackIs1 is set. The result keeps its full size either way.
        std::memset(out.data() + i, 0xFF, out.size() - i);
        break;
      }
      out[i] = static_cast<uint8_t>(c);
    }
    return out;
  }
}

// ---- image filters -------------------------------------------------------------------------
namespace {
// The image's declared size against the output limit, before any sample is
// allocated: a few hundred bytes may declare gigapixels.
void CheckDeclaredImage(int64_t width, int64_t height, int64_t samples, int64_t bytesPerSample,
                        const char* where) {
  // Each multiplication is checked for overflow, so huge dimensions cannot wrap to a small size.
  // 20000 x 20000 pixels with 3 samples of 2 bytes count as 2400000000 bytes. A width, height or
  // sample count of zero or less is refused too.
  int64_t size = 0;
  if (width <= 0 || height <= 0 || samples <= 0 ||
      __builtin_mul_overflow(width, height, &size) || __builtin_mul_overflow(size, samples, &size) ||
      __builtin_mul_overflow(size, std::max<int64_t>(bytesPerSample, 1), &size) ||
      size > int64_t(MaxDecodedSize()))
    RaiseNamedError("Image of " + platform::text::IntToStr(width) + " x " + platform::text::IntToStr(height) +
                        " pixels and " + platform::text::IntToStr(samples) + " samples exceeds the limit of " +
                        platform::text::IntToStr(int64_t(MaxDecodedSize())) + " bytes.",
                    where, pdfbase::TPDFErrorKind::ResourceMissing);
}

// The caller must make sure that the bytes lie inside d, and may ask for at most 4.
uint32_t BigEndian(const TByteArray& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | d[at + size_t(i)];
  return v;
}

// JPEG 2000 dimensions from the JP2 image header box or the codestream's
// SIZ marker; nothing is checked when neither is found in the first bytes.
void CheckDeclaredJPX(const TByteArray& d) {
  const size_t scan = std::min<size_t>(d.size(), 65536);
  // A bare codestream begins with the SOC marker and then SIZ. The 42 bytes asked for cover every
  // field read here except the depth, which has its own check.
  if (d.size() >= 42 && d[0] == 0xFF && d[1] == 0x4F && d[2] == 0xFF && d[3] == 0x51) {
    const int64_t x = BigEndian(d, 8, 4), y = BigEndian(d, 12, 4);
    const int64_t xo = BigEndian(d, 16, 4), yo = BigEndian(d, 20, 4);
    const int64_t c = BigEndian(d, 40, 2);
    // The low seven bits hold the depth less one and the top bit marks signed samples, so 7 means
    // 8 bits.
    const int64_t depth = d.size() > 42 ? (d[42] & 0x7F) + 1 : 8;
    // The image area is the grid extent less its offset, so x and y alone would overstate it.
    CheckDeclaredImage(x - xo, y - yo, c, depth > 8 ? 2 : 1, "DecodeJPX");
    return;
  }
  // Starts at 4 because a box's type follows its four-byte length. The loop bound covers the depth
  // byte at i + 14, the last one read. In this box the height comes before the width.
  for (size_t i = 4; i + 15 <= scan; ++i)
    if (d[i] == 'i' && d[i + 1] == 'h' && d[i + 2] == 'd' && d[i + 3] == 'r') {
      const int64_t h = BigEndian(d, i + 4, 4), w = BigEndian(d, i + 8, 4), c = BigEndian(d, i + 12, 2);
      const int64_t depth = (d[i + 14] & 0x7F) + 1;
      CheckDeclaredImage(w, h, c, depth > 8 ? 2 : 1, "DecodeJPX");
      return;
    }
}
}  // namespace

// Reads the header alone first and checks its dimensions, so an oversized image is refused before
// its pixels are decoded. The second check measures the pixels really produced.
TByteArray DecodeDCT(const TByteArray& data) {
  pdfraster::TMemoryStream stream(data);
  pdfraster::TJPGImage image;
  {
    pdfraster::TJPGImage header;
    header.ReadInfoFromBuffer(data.data(), -1, data.size());
    const auto& p = header.Properties;
    CheckDeclaredImage(p.Width, p.Height, p.SamplesPerPixel, p.BitsPerSample > 8 ? 2 : 1, "DecodeDCT");
  }
  image.LoadFromStreamPage(stream, -1);
  if (image.Pixels.size() > MaxDecodedSize()) RaiseNamedError("The image exceeds the output limit.", "DecodeDCT");
  return image.Pixels;
}

namespace {
// Runs an image tool's decoding verb over data and loads the TIFF it writes.
void DecodeWithTool(const char* toolName, const char* verb, const TByteArray& data, pdfraster::TTIFFImage& image,
                    const char* where) {
  // The tool works on files: data is saved as its input, and the TIFF it writes is loaded back
  // into image. files has to stay in scope until that load is done, as it holds both paths.
  const std::string tool = pdfraster::EnsureImageTool(toolName);
  const pdfraster::TToolWorkFiles files(".tmp", ".tmp");
  {
    pdfraster::TMemoryStream stream(data);
    stream.SaveToFile(files.Input);
  }
  pdfraster::RunImageTool({tool, verb, "-i", files.Input, "-o", files.Output}, files.Output, where);
  image.LoadFromFile(files.Output);
  if (image.Pixels.size() > MaxDecodedSize()) RaiseNamedError("The image exceeds the output limit.", where);
}
}  // namespace

// A PDF image from JBIG2Decode has 0 for black, so the loaded pixels are complemented bit by bit:
// 0xF0 becomes 0x0F.
TByteArray DecodeJBIG2(const TByteArray& data) {
  pdfraster::TTIFFImage image;
  DecodeWithTool(pdfraster::kBilevelToolName, "k", data, image, "DecodeJBIG2");
  TByteArray pixels = std::move(image.Pixels);
  for (auto& b : pixels) b = static_cast<uint8_t>(~b);
  return pixels;
}

// The declared size is checked before the tool is started. Colour kinds and depths not named below
// are returned as loaded.
TByteArray DecodeJPX(const TByteArray& data) {
  CheckDeclaredJPX(data);
  pdfraster::TTIFFImage image;
  DecodeWithTool(pdfraster::kWaveletToolName, "d", data, image, "DecodeJPX");
  const auto& p = image.Properties;
  TByteArray pixels = std::move(image.Pixels);
  // The image model holds colour blue, green, red and deep samples in its
  // own byte orders; a PDF image's samples are red, green, blue, high byte
  // first.
  if (p.ColorKind == pdfraster::ckRGB && p.BitsPerSample == 8) {
    pdfraster::SwapRedBlue(pixels.data(), pixels.size() / 3);
  } else if (p.ColorKind == pdfraster::ckRGB && p.BitsPerSample == 16) {
    // Reversing all six bytes of a pixel swaps blue with red and low with high bytes in one go:
    // B-low, B-high, G-low, G-high, R-low, R-high becomes R-high, R-low, G-high, G-low, B-high,
    // B-low.
    for (size_t i = 0; i + 5 < pixels.size(); i += 6) {
      std::swap(pixels[i], pixels[i + 5]);
      std::swap(pixels[i + 1], pixels[i + 4]);
      std::swap(pixels[i + 2], pixels[i + 3]);
    }
  } else if (p.ColorKind == pdfraster::ckCMYK && p.BitsPerSample == 16) {
    // The colour order already fits here; only the two bytes of each sample change places.
    for (size_t i = 0; i + 1 < pixels.size(); i += 2) std::swap(pixels[i], pixels[i + 1]);
  }
  return pixels;
}

// ---- the chain -----------------------------------------------------------------------------
bool DecodeArrayInverts(const std::vector<double>& decode) {
  // 2, 6 or 8 entries are the pairs of one, three or four components. Every pair must start with 1
  // and not end with it: [1 0] inverts, [0 1] does not.
  size_t n = decode.size();
  if (n != 2 && n != 6 && n != 8) return false;
  for (size_t i = 0; i < n; ++i)
    if ((i % 2 == 0) != (decode[i] == 1.0)) return false;
  return true;
}

// True when the chain amounts to inflating and nothing else, so a caller may feed the raw data to
// an inflater directly. A predictor or an inversion rules that out, but both count only when
// useParms is set, as in DecodeStreamDataOrRaise.
bool IsPlainFlateChain(const TStreamDecodeRequest& request) {
  if (request.filters.size() != 1 || (request.useParms && request.invert)) return false;
  const std::string& name = request.filters.front();
  if (name != "FlateDecode" && name != "Fl") return false;
  if (!request.useParms || request.parms.empty()) return true;
  const std::optional<int64_t>& predictor = request.parms.front().Predictor;
  return !predictor || *predictor <= 1;
}

// An empty result may mean empty input, data that decodes to nothing or a failure, which is also
// logged. Callers that must tell these apart need DecodeStreamDataOrRaise.
TByteArray DecodeStreamData(const TByteArray& data, const TStreamDecodeRequest& request) {
  return EmptyOnFailure([&] { return DecodeStreamDataOrRaise(data, request); });
}

TByteArray DecodeStreamDataOrRaise(const TByteArray& data, const TStreamDecodeRequest& request) {
  // Without this an empty Flate stream would raise as damaged.
  if (data.empty()) return {};
  bool invert = request.useParms && request.invert;
  TByteArray result = [&] {
    TByteArray cur = data;
    // Stands in for filters that have no entry in parms. It is static so that the reference taken
    // below stays valid.
    static const TDecodeParms kAbsent;
    for (size_t i = 0; i < request.filters.size(); ++i) {
      const std::string& name = request.filters[i];
      const TDecodeParms& parms =
          request.useParms && i < request.parms.size() ? request.parms[i] : kAbsent;
      if (name == "FlateDecode" || name == "Fl") {
        cur = DecodeFlate(cur);
        cur = DecodePredictor(cur, parms);
      } else if (name == "ASCIIHexDecode" || name == "AHx") {
        cur = DecodeASCIIHex(cur);
      } else if (name == "ASCII85Decode" || name == "A85") {
        cur = DecodeASCII85(cur);
      } else if (name == "RunLengthDecode" || name == "RL") {
        cur = DecodeRunLength(cur);
      } else if (name == "LZWDecode" || name == "LZW") {
        cur = DecodeLZW(cur);
        cur = DecodePredictor(cur, parms);
      } else if (name == "CCITTFaxDecode" || name == "CCF") {
        int64_t rows = parms.Rows.value_or(0);
        // A stream may omit Rows or give 0; the image's height is used then.
        if (rows <= 0) rows = request.height.value_or(0);
        if (rows <= 0) RaiseNamedError("CCITT data without a row count.", "GetStreamContent");
        bool blackIs1 = parms.BlackIs1.value_or(false);
        // Both settings flip every pixel bit, so together they cancel out. Clearing invert,
        // captured by reference, also skips the final pass over the result.
        if (invert && blackIs1) invert = blackIs1 = false;
        cur = DecodeCCITTFax(cur, parms.K.value_or(0), parms.EndOfLine.value_or(false),
                             parms.EncodedByteAlign.value_or(false), parms.Columns.value_or(1728),
                             rows, parms.EndOfBlock.value_or(true), blackIs1);
      } else if (name == "DCTDecode" || name == "DCT") {
        cur = DecodeDCT(cur);
      } else if (name == "JBIG2Decode" || name == "JB2") {
        cur = DecodeJBIG2(cur);
      } else if (name == "JPXDecode" || name == "JPX") {
        cur = DecodeJPX(cur);
      } else {
        RaiseNamedError("The filter " + name + " is not supported.", "GetStreamContent");
      }
    }
    return cur;
  }();
  if (invert)
    for (auto& b : result) b = static_cast<uint8_t>(~b);
  return result;
}

// Applies the comma-separated filters from left to right and replaces data with the result. Case,
// spaces and empty items in the list do not matter.
std::vector<std::string> EncodeStreamData(TByteArray& data, std::string_view filters) {
  std::vector<std::string> entries;
  for (const std::string& part : pdfbase::SplitToArray(platform::text::LowerCase(filters), ',')) {
    std::string e = platform::text::Trim(part);
    if (!e.empty()) entries.push_back(e);
  }
  // An empty list means Flate, not data left unencoded.
  if (entries.empty()) entries.push_back("flatedecode");
  auto is = [](const std::string& e, std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (e == n) return true;
    return false;
  };
  std::vector<std::string> names;
  for (const std::string& e : entries) {
    if (is(e, {"flate", "flatedecode", "flateencode", "fl"})) {
      data = EncodeFlate(data);
      names.push_back("FlateDecode");
    } else if (is(e, {"asciihexdecode", "asciihexencode", "ahx"})) {
      data = EncodeASCIIHex(data);
      names.push_back("ASCIIHexDecode");
    } else if (is(e, {"ascii85decode", "ascii85encode", "a85"})) {
      data = EncodeASCII85(data);
      names.push_back("ASCII85Decode");
    } else if (is(e, {"runlength", "runlengthdecode", "runlengthencode", "rl"})) {
      data = EncodeRunLength(data);
      names.push_back("RunLengthDecode");
    } else if (is(e, {"lzw", "lzwdecode"})) {
      data = EncodeLZW(data);
      names.push_back("LZWDecode");
    } else {
      names.push_back(e);
    }
  }
  // The filter applied last must be undone first. For "flate,a85" the data is deflated and then
  // written as ASCII85, and the names returned are ASCII85Decode, FlateDecode.
  std::reverse(names.begin(), names.end());
  return names;
}

}  // namespace pdfcore
