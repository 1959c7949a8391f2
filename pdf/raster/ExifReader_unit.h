#pragma once
// A small reader of the Exif data of a JPEG file: every tag of the main,
// Exif, GPS and interoperability directories as "Name=value" lines. Exif
// problems never fail the caller: a bad directory is dropped and each
// directory is read at most once, so a chain that points back ends the walk.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf/raster/Streams_unit.h"

namespace pdfraster {

using TExifTagList = std::vector<std::string>;

// A buffered reader over a stream through a 1024-byte window; positions
// count from the stream position at creation.
class TmdFileStream {
public:
  explicit TmdFileStream(TStream& stream);
  virtual ~TmdFileStream() = default;
  TmdFileStream(const TmdFileStream&) = delete;
  TmdFileStream& operator=(const TmdFileStream&) = delete;

  virtual void SetPosition(int64_t position);
  int64_t Size() const { return size_; }
  // Raises "Out of bounds" past the end of the data.
  uint8_t ReadByteAt(int64_t index);
  uint8_t ReadByte() { return ReadByteAt(position_); }
  uint16_t ReadWord();
  uint32_t ReadDWord();
  // Stops early at the end of the data; returns the bytes read.
  int64_t ReadBytes(uint8_t* buffer, int64_t count);

  bool BigEndian = true;

private:
  TStream& stream_;
  int64_t origin_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
  uint8_t window_[1024] = {};
  int64_t windowStart_ = 0;
  int64_t windowCount_ = 0;
};

class TmdExifStream : public TmdFileStream {
public:
  using TmdFileStream::TmdFileStream;
  // Raises "Exif section out of bounds" beyond the section.
  void SetPosition(int64_t position) override;
  // Reads the directory chain at offset (from SectionBase); false when a
  // directory of the chain fails.
  bool ReadIFD(uint32_t offset, int kind, TExifTagList& list);

  int64_t SectionBase = 0;
  int64_t SectionLength = 65535;

private:
  bool ReadOneIFD(uint32_t offset, int kind, TExifTagList& list, uint32_t& next);
  // A WebP section may hold millions of directories: each is looked up
  // in constant time, never by a scan of those before it.
  std::unordered_set<uint32_t> visited_;
  int depth_ = 0;
};

// The Exif tags of the JPEG data in stream (from its current position) as
// "Name=value" lines, read from the first APP1 segment holding Exif data.
// Always true.
bool ReadExifTags(TStream& stream, TExifTagList& list);
// The same for a WebP file, from its EXIF chunk.
bool ReadWebPExifTags(TStream& stream, TExifTagList& list);
// The orientation (1 to 8) of the main directory among the lines; 0 when
// they name none or another value.
uint16_t ExifOrientation(const TExifTagList& list);
// Kinds: 0 main and 1 Exif directory, 2 GPS, 3 interoperability.
std::string ExifTagName(int kind, uint16_t tag);
// "300", "300/1", "72/0" (0); raises EPDFError for text that is not a number.
double ParseRationalText(std::string_view text);

}  // namespace pdfraster
