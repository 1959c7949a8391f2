/*
 * Finds the Exif section inside a JPEG or WebP stream and turns its directories into "Name=value"
 * lines. ReadExifTags and ReadWebPExifTags walk the container, set SectionBase and SectionLength,
 * and hand over to ReadExifSection, which takes the byte order and the first directory offset.
 * ReadIFD then follows the chain of directories, while ReadOneIFD formats the entries and calls
 * ReadIFD again for sub-directories. Reads share one position and the BigEndian flag, so code that
 * jumps to a value has to set the position again before going on. ExifOrientation and
 * ParseRationalText work on the finished text alone.
 */
#include "pdf/raster/ExifReader_unit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pdf/base/BaseRoutines_unit.h"
#include "platform/text.h"

namespace pdfraster {

namespace {

struct TTagName {
  uint16_t Tag;
  const char* Name;
};

// Serves both the main and the Exif directory. The spelling becomes part of the output, and
// ExifOrientation searches for "Orientation=" as text.
constexpr TTagName kMainTags[] = {
    {256, "ImageWidth"}, {257, "ImageLength"}, {258, "BitsPerSample"}, {259, "Compression"},
    {262, "PhotometricInterpretation"}, {270, "ImageDescription"}, {271, "Make"}, {272, "Model"},
    {273, "StripOffsets"}, {274, "Orientation"}, {277, "SamplesPerPixel"}, {278, "RowsPerStrip"},
    {279, "StripByteCounts"}, {282, "XResolution"}, {283, "YResolution"}, {284, "PlanarConfiguration"},
    {296, "ResolutionUnit"}, {301, "Transferfunction"}, {305, "Software"}, {306, "DateTime"},
    {315, "Artist"}, {318, "WhitePoint"}, {319, "PrimaryChromaticities"}, {513, "JPEGInterchangeFormat"},
    {514, "JPEGInterchangeFormatLength"}, {529, "YCbCrCoefficients"}, {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"}, {532, "ReferenceBlackWhite"}, {33432, "Copyright"}, {33434, "ExposureTime"},
    {33437, "FNumber"}, {34665, "Exif IFD"}, {34850, "ExposureProgram"}, {34852, "SpectralSensitivity"},
    {34853, "GPS Info Pointer"}, {34855, "ISOSpeedRatings"}, {34856, "OECF"}, {36864, "ExifVersion"},
    {36867, "DateTimeOriginal"}, {36868, "DateTimeDigitized"}, {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"}, {37377, "ShutterSpeedValue"}, {37378, "ApertureValue"},
    {37379, "BrightnessValue"}, {37380, "ExposureBiasValue"}, {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"}, {37383, "MeteringMode"}, {37384, "LightSource"}, {37385, "Flash"},
    {37386, "FocalLength"}, {37500, "MakerNote"}, {37510, "UserComment"}, {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"}, {37522, "SubSecTimeDigitized"}, {40960, "FlashPixVersion"},
    {40961, "ColorSpace"}, {40962, "PixelXDimension"}, {40963, "PixelYDimension"},
    {40965, "Interoperability IFD Pointer"}, {41483, "FlashEnergy"}, {41484, "SpatialFrequencyResponse"},
    {41486, "FocalPlaneXResolution"}, {41487, "FocalPlaneYResolution"}, {41488, "FicalPlaneResolutionUnit"},
    {41492, "SubjectLocation"}, {41493, "ExposureIndex"}, {41495, "SensingMethod"}, {41728, "FileSource"},
    {41729, "SceneType"}, {41730, "CFAPattern"}};

constexpr TTagName kGPSTags[] = {
    {0, "GPSVersionID"}, {1, "GPSLatitudeRef"}, {2, "GPSLatitude"}, {3, "GPSLongitudeRef"},
    {4, "GPSLongitude"}, {5, "GPSAltitudeRef"}, {6, "GPSAltitude"}, {7, "GPSTimeStamp"},
    {8, "GPSSatellites"}, {9, "GPSStatus"}, {10, "GPSMeasureMode"}, {11, "GPSDOP"},
    {12, "GPSSpeedRef"}, {13, "GPSSpeed"}, {14, "GPSTrackRef"}, {15, "GPSTrack"},
    {16, "GPSImgDirectionRef"}, {17, "GPSImgDirection"}, {18, "GPSMapDatum"}, {19, "GPSDestLatitudeRef"},
    {20, "GPSDestLatitude"}, {21, "GPSDestLongitudeRef"}, {22, "GPSDestLongitude"},
    {23, "GPSDestBearingRef"}, {24, "GPSDestBearing"}, {25, "GPSDestDistanceRef"}, {26, "GPSDestDistance"}};

// Numbers 1 and 2 also occur in the GPS table, so a tag can be named only together with its
// directory kind.
constexpr TTagName kInteropTags[] = {{1, "InteroperabilityIndex"}, {2, "InteroperabilityVersion"},
                                     {4096, "RelatedImageFileFormat"}, {4097, "RelatedImageWidth"},
                                     {4098, "RelatedImageLength"}};

// Sub-directories nest a few levels at most in real files.
constexpr int kMaxIFDDepth = 8;

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Thrown inside a directory read only; ReadIFD turns it into a failed directory.
struct TExifFailure {};

}  // namespace

// ---- TmdFileStream -------------------------------------------------------------------

TmdFileStream::TmdFileStream(TStream& stream) : stream_(stream) {
  origin_ = stream.Position();
  size_ = std::max<int64_t>(0, stream.Size() - origin_);
  windowStart_ = 0;
  // No seek is needed, since the stream still stands at origin_.
  windowCount_ = stream_.Read(window_, static_cast<int64_t>(std::min<int64_t>(sizeof window_, size_)));
  if (windowCount_ < 0) windowCount_ = 0;
}

void TmdFileStream::SetPosition(int64_t position) { position_ = position; }

// Serves the byte from the window, or refills the window so that it starts at index: asking for
// 1500 while 0 to 1023 are held loads from 1500 on. The position moves only after a successful
// read.
uint8_t TmdFileStream::ReadByteAt(int64_t index) {
  if (index < windowStart_ || index >= windowStart_ + windowCount_) {
    windowStart_ = index;
    windowCount_ = 0;
    if (index >= 0 && index < size_) {
      stream_.SetPosition(origin_ + index);
      windowCount_ = stream_.Read(window_, std::min<int64_t>(sizeof window_, size_ - index));
      if (windowCount_ < 0) windowCount_ = 0;
    }
    if (windowCount_ == 0) pdfbase::RaiseError("Out of bounds");
  }
  position_ = index + 1;
  return window_[index - windowStart_];
}

uint16_t TmdFileStream::ReadWord() {
  // Two statements fix the order of the reads; calls joined in one expression could run in either
  // order. Bytes 12 34 give 0x1234 in big-endian and 0x3412 in little-endian order.
  uint8_t a = ReadByteAt(position_);
  uint8_t b = ReadByteAt(position_);
  return BigEndian ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
}

uint32_t TmdFileStream::ReadDWord() {
  uint32_t a = ReadWord(), b = ReadWord();
  return BigEndian ? (a << 16 | b) : (b << 16 | a);
}

int64_t TmdFileStream::ReadBytes(uint8_t* buffer, int64_t count) {
  int64_t n = 0;
  for (; n < count && position_ < size_; ++n) buffer[n] = ReadByteAt(position_);
  return n;
}

// ---- TmdExifStream ---------------------------------------------------------------------

void TmdExifStream::SetPosition(int64_t position) {
  // The end itself is allowed, so the position may rest just behind the last byte. Only the
  // landing point is tested here; whether a whole value fits is checked by elements in ReadOneIFD.
  if (position < SectionBase || position > SectionBase + SectionLength)
    pdfbase::RaiseError("Exif section out of bounds");
  TmdFileStream::SetPosition(position);
}

bool TmdExifStream::ReadIFD(uint32_t offset, int kind, TExifTagList& list) {
  // Counts nested sub-directories, not the length of a chain. A ninth level returns false, which
  // its parent reports as an error line.
  if (depth_ >= kMaxIFDDepth) return false;
  ++depth_;
  bool ok = true;
  while (ok) {
    // A directory already read ends the chain: loops in hostile files stop here.
    if (!visited_.insert(offset).second) break;
    uint32_t next = 0;
    // Everything is caught because TExifFailure has no std::exception base and would pass the
    // handlers of the public readers. Directories of the chain already added to list stay there.
    try {
      ok = ReadOneIFD(offset, kind, list, next);
    } catch (...) {
      ok = false;
    }
    if (!ok || next == 0) break;
    offset = next;
  }
  --depth_;
  return ok;
}

bool TmdExifStream::ReadOneIFD(uint32_t offset, int kind, TExifTagList& list, uint32_t& next) {
  SetPosition(SectionBase + offset);
  const uint16_t entries = ReadWord();
  // Lines collect here and reach list only at the end, so a directory that fails leaves nothing
  // behind, nor do the sub-directories read within it.
  TExifTagList lines;
  for (uint32_t e = 0; e < entries; ++e) {
    // An entry takes 12 bytes: tag 2, type 2, count 4, value 4. The position is computed afresh
    // because reading values and sub-directories moves it. With offset 8, entry 1 starts 22 bytes
    // after SectionBase.
    const int64_t entry = SectionBase + offset + 2 + int64_t(e) * 12;
    SetPosition(entry);
    const uint16_t tag = ReadWord();
    const uint16_t type = ReadWord();
    const uint32_t count = ReadDWord();
    const uint32_t value = ReadDWord();
    // Values are read only inside the section, so a hostile count cannot
    // make the text larger than the section.
    auto elements = [&](int64_t size, int64_t inlineMax) -> int64_t {
      // Up to inlineMax elements sit in the entry's own four value bytes; otherwise value is an
      // offset from SectionBase. Three 2-byte numbers need 6 bytes and so lie elsewhere. Inline
      // data is read again from entry + 8 because a big-endian 6 stored as 00 06 00 00 would be
      // 0x60000 in value.
      int64_t start = count <= uint32_t(inlineMax) ? entry + 8 : SectionBase + value;
      SetPosition(start);
      int64_t room = SectionBase + SectionLength - start;
      // The product is formed in 64 bits, where the largest count times 8 still fits.
      if (int64_t(count) * size > room) throw TExifFailure{};
      return int64_t(count);
    };
    std::vector<std::string> parts;
    std::string text;
    switch (type) {
      case 1:
      case 7: {
        int64_t n = elements(1, 4);
        for (int64_t i = 0; i < n; ++i) {
          uint8_t b = ReadByte();
          if (type == 1) {
            parts.push_back(platform::text::IntToStr(b));
          } else {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            parts.push_back(hex);
          }
        }
        text = Join(parts, type == 1 ? "," : " ");
        break;
      }
      case 2: {
        int64_t n = elements(1, 4);
        for (int64_t i = 0; i < n; ++i) {
          uint8_t b = ReadByte();
          // Drops control characters, among them the closing zero of the string.
          if (b > 31) text += static_cast<char>(b);
        }
        break;
      }
      case 3: {
        int64_t n = elements(2, 2);
        for (int64_t i = 0; i < n; ++i) parts.push_back(platform::text::IntToStr(ReadWord()));
        text = Join(parts, ",");
        break;
      }
      case 4:
      case 9: {
        // A single number is already in value, so no further read is needed; a count of 0 takes
        // this path too.
        if (count < 2) {
          parts.push_back(type == 4 ? platform::text::IntToStr(value)
                                    : platform::text::IntToStr(static_cast<int32_t>(value)));
        } else {
          int64_t n = elements(4, 1);
          for (int64_t i = 0; i < n; ++i) {
            uint32_t v = ReadDWord();
            parts.push_back(type == 4 ? platform::text::IntToStr(v) : platform::text::IntToStr(static_cast<int32_t>(v)));
          }
        }
        text = Join(parts, ",");
        break;
      }
      case 5:
      case 10: {
        // Eight bytes cannot fit in the value field, hence inlineMax 0: only an empty list stays
        // at the entry.
        int64_t n = elements(8, 0);
        for (int64_t i = 0; i < n; ++i) {
          uint32_t num = ReadDWord(), den = ReadDWord();
          if (type == 5)
            parts.push_back(platform::text::IntToStr(num) + "/" + platform::text::IntToStr(den));
          else
            parts.push_back(platform::text::IntToStr(static_cast<int32_t>(num)) + "/" +
                            platform::text::IntToStr(static_cast<int32_t>(den)));
        }
        text = Join(parts, ",");
        break;
      }
      // An unhandled type gives up the whole directory, including the lines gathered so far.
      default: return false;
    }
    // Pointer tags are followed only from the main and Exif directories; in the GPS and
    // interoperability ones they are listed like other tags. A pointer that reads well yields the
    // lines of its directory in place of its own, a failed one a line such as "GPS Info Pointer=[
    // ERROR ]".
    int subKind = tag == 34665 ? 1 : tag == 34853 ? 2 : tag == 40965 ? 3 : -1;
    if (subKind > 0 && kind != 2 && kind != 3) {
      if (!ReadIFD(value, subKind, lines)) lines.push_back(ExifTagName(kind, tag) + "=[ ERROR ]");
    } else {
      lines.push_back(ExifTagName(kind, tag) + "=" + text);
    }
  }
  // The offset of the next directory follows the last entry; 0 ends the chain in ReadIFD.
  SetPosition(SectionBase + offset + 2 + int64_t(entries) * 12);
  next = ReadDWord();
  // Checked before the insert, so a directory with such an offset is dropped as well.
  if (next > 65535) return false;
  list.insert(list.end(), lines.begin(), lines.end());
  return true;
}

// ---- free routines -----------------------------------------------------------------------

std::string ExifTagName(int kind, uint16_t tag) {
  // A generic lambda, because the three tables are arrays of different lengths.
  auto find = [tag](const auto& table) -> const char* {
    for (const auto& e : table)
      if (e.Tag == tag) return e.Name;
    return nullptr;
  };
  const char* name = kind == 2 ? find(kGPSTags) : kind == 3 ? find(kInteropTags) : find(kMainTags);
  if (name) return name;
  char hex[8];
  // Tag 700, which no table lists, becomes "Tag 02BC".
  std::snprintf(hex, sizeof hex, "%04X", tag);
  return std::string("Tag ") + hex;
}

double ParseRationalText(std::string_view text) {
  auto number = [](std::string_view s) {
    auto v = platform::text::TryStrToFloat(platform::text::Trim(s));
    if (!v) pdfbase::RaiseError("'" + std::string(s) + "' is not a valid floating point value");
    return *v;
  };
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return number(text);
  // Both halves are parsed before the zero test, so "x/0" raises while "72/0" gives 0.
  double num = number(text.substr(0, slash)), den = number(text.substr(slash + 1));
  return den == 0 ? 0 : num / den;
}

namespace {

// The directories of the Exif section that starts at the stream's
// SectionBase with its byte-order mark.
void ReadExifSection(TmdExifStream& exif, TExifTagList& list) {
  exif.SetPosition(exif.SectionBase);
  // Both marks consist of two equal bytes, so they read the same whatever BigEndian holds. Another
  // mark leaves the flag as the caller's walk set it.
  uint16_t order = exif.ReadWord();
  if (order == 0x4949) exif.BigEndian = false;
  else if (order == 0x4D4D) exif.BigEndian = true;
  exif.ReadWord();  // 42; another value is tolerated
  uint32_t first = exif.ReadDWord();
  // The result is ignored: if the first directory fails, the list simply stays without its lines.
  if (first < uint64_t(exif.Size())) exif.ReadIFD(first, 0, list);
}

}  // namespace

uint16_t ExifOrientation(const TExifTagList& list) {
  // The main directory is listed first.
  for (const std::string& line : list) {
    // Searching backwards from position 0 makes this a prefix test.
    if (line.rfind("Orientation=", 0) != 0) continue;
    const auto value = platform::text::TryStrToInt(line.substr(12));
    // The first orientation line decides; an invalid value there gives 0 without looking further.
    return value && *value >= 1 && *value <= 8 ? uint16_t(*value) : 0;
  }
  return 0;
}

bool ReadWebPExifTags(TStream& stream, TExifTagList& list) {
  TmdExifStream exif(stream);
  try {
    uint8_t head[12];
    if (exif.ReadBytes(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
      return true;
    // Chunks of a four-letter name, a little-endian length and the data,
    // padded to an even length.
    for (int64_t pos = 12; pos + 8 <= exif.Size();) {
      // Calls the base method because the override would refuse positions past the default section
      // of 65535 bytes.
      exif.TmdFileStream::SetPosition(pos);
      uint8_t name[4];
      exif.ReadBytes(name, 4);
      // Needed before the length is read, since the flag starts out as big-endian.
      exif.BigEndian = false;
      const uint32_t length = exif.ReadDWord();
      if (std::memcmp(name, "EXIF", 4) == 0) {
        uint8_t sig[6];
        const bool prefixed = exif.ReadBytes(sig, 6) == 6 && std::memcmp(sig, "Exif\0\0", 6) == 0;
        // The six-byte prefix is optional, and offsets count from behind it: a chunk at 12 gives
        // base 26 with it and 20 without.
        exif.SectionBase = pos + 8 + (prefixed ? 6 : 0);
        exif.SectionLength = int64_t(length) - (prefixed ? 6 : 0);
        ReadExifSection(exif, list);
        return true;
      }
      // A length of 5 advances by 8 + 5 + 1 = 14, the last byte being padding.
      pos += 8 + int64_t(length) + (length & 1);
    }
  } catch (const std::exception&) {
    // Damaged Exif data never fails the caller.
  }
  return true;
}

bool ReadExifTags(TStream& stream, TExifTagList& list) {
  TmdExifStream exif(stream);
  try {
    // Walk the marker segments from the start of image to the first APP1
    // that holds Exif data; the scan stops at the image data.
    if (exif.ReadWord() != 0xFFD8) return true;
    int64_t pos = 2;
    for (;;) {
      exif.TmdFileStream::SetPosition(pos);
      uint8_t ff = exif.ReadByte();
      if (ff != 0xFF) return true;
      uint8_t marker = exif.ReadByte();
      // Repeated 0xFF bytes may fill the space before a marker, so the walk moves on by one byte
      // and looks again.
      if (marker == 0xFF) {
        pos += 1;
        continue;
      }
      if (marker == 0xDA || marker == 0xD9) return true;
      uint16_t length = exif.ReadWord();
      // The length counts its own two bytes, so a smaller one cannot be valid and could stall the
      // walk.
      if (length < 2) return true;
      // 16 is the least that holds the length (2), the signature (6) and the byte order, the 42
      // and the first offset (8). APP1 segments without the signature are skipped like other
      // segments.
      if (marker == 0xE1 && length >= 16) {
        uint8_t sig[6];
        if (exif.ReadBytes(sig, 6) == 6 && std::memcmp(sig, "Exif\0\0", 6) == 0) {
          // Skips marker, length and signature, 2 + 2 + 6 bytes. The section is 8 shorter than
          // length, which covers the last two of these but not the marker.
          exif.SectionBase = pos + 10;
          exif.SectionLength = length - 8;
          break;
        }
      }
      pos += 2 + length;
    }
    ReadExifSection(exif, list);
  } catch (const std::exception&) {
    // Damaged Exif data never fails the caller.
  }
  return true;
}

}  // namespace pdfraster
