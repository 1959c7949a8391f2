#pragma once
// Small image files whose headers declare far more than their data holds, or
// whose page chain runs in a circle. Shared by the raster tests (decoders in
// process) and the vrimg tests (whole commands under a memory limit).
#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace hostileshapes {

inline std::string ReadFileBytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  if (!f) throw std::runtime_error("missing fixture " + name);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFileBytes(const std::string& name, const std::string& data) {
  std::ofstream(name, std::ios::binary) << data;
}

inline std::string BE32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string LE16(uint16_t v) { return {char(v), char(v >> 8)}; }
inline std::string LE32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A real JPEG of 16 x 16 pixels (made by ImageMagick) whose frame header is
// changed to declare width x height; gray keeps one component.
inline std::string JPEGDeclaring(const std::string& folder, uint16_t width, uint16_t height, bool gray) {
  const std::string small = folder + (gray ? "/small-gray.jpg" : "/small.jpg");
  std::vector<std::string> argv{"/usr/bin/convert", "-size", "16x16"};
  if (gray)
    argv.insert(argv.end(), {"xc:gray50", "-colorspace", "Gray"});
  else
    argv.push_back("xc:red");
  argv.insert(argv.end(), {"-quality", "50", "-strip", small});
  if (tessatest::Run(argv).code != 0) throw std::runtime_error("convert failed");
  std::string data = ReadFileBytes(small);
  const size_t sof = data.find("\xFF\xC0");
  if (sof == std::string::npos) throw std::runtime_error("no frame header");
  data[sof + 5] = char(height >> 8), data[sof + 6] = char(height);
  data[sof + 7] = char(width >> 8), data[sof + 8] = char(width);
  return data;
}

inline std::string PNGChunk(const std::string& type, const std::string& body) {
  const std::string typed = type + body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
  return BE32(uint32_t(body.size())) + typed + BE32(uint32_t(crc));
}

// An RGBA PNG declaring width x height whose data holds one short row.
inline std::string PNGDeclaring(uint32_t width, uint32_t height) {
  std::string raw(64, '\0');
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  packed.resize(packedSize);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         PNGChunk("IHDR", BE32(width) + BE32(height) + std::string("\x08\x06\x00\x00\x00", 5)) +
         PNGChunk("IDAT", packed) + PNGChunk("IEND", "");
}

// A bitmap declaring width x height at depth bits; compression 1 is RLE8
// with a few runs and the end-of-picture mark.
inline std::string BMPDeclaring(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
  const std::string data = compression == 1 ? std::string("\x05\x07\x00\x00\x05\x07\x00\x01", 8) : std::string(16, '\0');
  const uint32_t table = bits <= 8 ? 4u << bits : 0;
  const uint32_t offset = 54 + table;
  std::string b = "BM" + LE32(offset + uint32_t(data.size())) + LE32(0) + LE32(offset);
  b += LE32(40) + LE32(uint32_t(width)) + LE32(uint32_t(height)) + LE16(1) + LE16(bits) + LE32(compression);
  b += LE32(uint32_t(data.size())) + LE32(2835) + LE32(2835) + LE32(0) + LE32(0);
  b += std::string(table, '\x7f');
  return b + data;
}

// A GIF whose screen and image declare width x height, with one code.
inline std::string GIFDeclaring(uint16_t width, uint16_t height) {
  std::string g = "GIF89a" + LE16(width) + LE16(height) + std::string("\x80\x00\x00", 3) + std::string(6, '\0');
  g += "," + LE16(0) + LE16(0) + LE16(width) + LE16(height) + std::string(1, '\0');
  g += std::string("\x02\x02\x44\x01\x00;", 6);
  return g;
}

// A TIFF of pages 1 x 1 gray pages written by libtiff; with loop, the last
// directory's link points back at the first.
inline void WriteTIFFPages(const std::string& name, int pages, bool loop = false) {
  TIFF* tif = TIFFOpen(name.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + name);
  for (int i = 0; i < pages; ++i) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    uint8_t pixel = uint8_t(i);
    TIFFWriteScanline(tif, &pixel, 0, 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  if (!loop) return;
  // Classic little-endian TIFF: follow the chain to its last link.
  std::string d = ReadFileBytes(name);
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
           uint32_t(uint8_t(d[at + 3])) << 24;
  };
  const uint32_t first = u32(4);
  uint32_t ifd = first;
  for (;;) {
    const size_t count = uint8_t(d[ifd]) | size_t(uint8_t(d[ifd + 1])) << 8;
    const size_t link = ifd + 2 + 12 * count;
    if (u32(link) == 0) {
      d.replace(link, 4, LE32(first));
      break;
    }
    ifd = u32(link);
  }
  WriteFileBytes(name, d);
}

// A TIFF declaring width x height RGB pixels whose one strip holds 16 bytes.
inline void WriteTIFFDeclaring(const std::string& name, uint32_t width, uint32_t height) {
  TIFF* tif = TIFFOpen(name.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + name);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  char data[16] = {};
  TIFFWriteRawStrip(tif, 0, data, sizeof data);
  TIFFWriteDirectory(tif);
  TIFFClose(tif);
}

struct TShape {
  std::string name;  // file name with the extension that selects the decoder
  std::string data;
};

// Every shape that must fail before its declared size is reserved; the
// files are written into folder.
inline std::vector<TShape> WriteRefusedShapes(const std::string& folder) {
  std::vector<TShape> shapes = {
      {"rgb-24000.jpg", JPEGDeclaring(folder, 24000, 24000, false)},
      {"gray-24000.jpg", JPEGDeclaring(folder, 24000, 24000, true)},
      {"rgba-20000.png", PNGDeclaring(20000, 20000)},
      {"rgba-20000x10000.png", PNGDeclaring(20000, 10000)},  // within the budget, beyond its data
      {"rgb-30000.bmp", BMPDeclaring(30000, 30000, 24, 0)},
      {"screen-65535.gif", GIFDeclaring(65535, 65535)},
  };
  for (const TShape& s : shapes) WriteFileBytes(folder + "/" + s.name, s.data);
  WriteTIFFDeclaring(folder + "/rgb-20000.tif", 20000, 20000);
  shapes.push_back({"rgb-20000.tif", ReadFileBytes(folder + "/rgb-20000.tif")});
  return shapes;
}

}  // namespace hostileshapes
