#pragma once
// The one in-memory form of every decoded image: pixel rows, an optional
// alpha plane, header facts, palette, transparent colour and further pages
// (held in memory or spilled to raw files). Format classes derive from
// TBaseImage and override the loading, saving and header operations.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/Streams_unit.h"

namespace pdfraster {

// ---- colour kinds --------------------------------------------------------------------
inline constexpr uint32_t ckUnknown = 0;
inline constexpr uint32_t ckPalette = 1;
inline constexpr uint32_t ckGray = 3;
inline constexpr uint32_t ckGrayAlpha = 4;
inline constexpr uint32_t ckRGB = 5;       // 8 bits: blue, green, red; 16 bits: low byte first
inline constexpr uint32_t ckRGBAlpha = 6;  // as ckRGB, alpha in Alpha
inline constexpr uint32_t ckCMYK = 10;
inline constexpr uint32_t ckCIELab = 11;
inline constexpr uint32_t ckITULab = 12;
inline constexpr uint32_t ckLogL = 13;
inline constexpr uint32_t ckLogLuv = 14;
inline constexpr uint32_t ckYCbCr = 15;
inline constexpr uint32_t ckYCCK = 16;

// ---- flags -------------------------------------------------------------------------------
inline constexpr uint16_t pfTiled = 0x0001;
inline constexpr uint16_t pfMinIsWhite = 0x0004;
inline constexpr uint16_t pfMinIsBlack = 0x0008;
inline constexpr uint16_t pfMSBFillOrder = 0x0080;
inline constexpr uint16_t pfLSBFillOrder = 0x0100;

// ---- library compression codes ------------------------------------------------------------
inline constexpr uint32_t icUnknown = 0;
inline constexpr uint32_t icNone = 1;
inline constexpr uint32_t icPackBits = 3;
inline constexpr uint32_t icLZW = 4;
inline constexpr uint32_t icCCITTG3 = 5;    // one-dimensional
inline constexpr uint32_t icCCITTG3_2D = 6;
inline constexpr uint32_t icCCITTRLE = 7;
inline constexpr uint32_t icCCITTG4 = 8;
inline constexpr uint32_t icCCITTRLEW = 9;
inline constexpr uint32_t icDeflate = 10;
inline constexpr uint32_t icJPEG = 11;
inline constexpr uint32_t icOJPEG = 12;
inline constexpr uint32_t icThunderScan = 13;
inline constexpr uint32_t icNeXT = 14;
inline constexpr uint32_t icIT8CTPAD = 15;
inline constexpr uint32_t icIT8LW = 16;
inline constexpr uint32_t icIT8MP = 17;
inline constexpr uint32_t icIT8BL = 18;
inline constexpr uint32_t icPixarFilm = 19;
inline constexpr uint32_t icPixarLog = 20;
inline constexpr uint32_t icKodakDCS = 21;
inline constexpr uint32_t icJBIG = 22;
inline constexpr uint32_t icSGILogL = 26;
inline constexpr uint32_t icSGILog24 = 27;

// Library code of a TIFF Compression tag value (Group 3 split by bit 0 of
// its options); 0 for values outside the table.
uint32_t CompressionFromTIFF(uint32_t tiffCompression, uint32_t group3Options);

// ---- process-wide page spilling -----------------------------------------------------------
// 0 = spill pages when physical memory runs low, 1 = always. Set by the main
// thread before image work starts.
extern std::atomic<uint8_t> PageSpillMode;
// Below this much available memory (MB) automatic mode spills.
inline constexpr int SpillMemoryThresholdMB = 256;

struct TPaletteEntry {
  uint8_t Red = 0, Green = 0, Blue = 0;
  // The entry's own transparency (0 = transparent, 255 = opaque), as the
  // file keyed it to the index: two entries of one colour may differ here.
  uint8_t Alpha = 255;
  // Entries compare by colour; their alpha is no part of it.
  bool operator==(const TPaletteEntry& o) const { return Red == o.Red && Green == o.Green && Blue == o.Blue; }
};
// Up to 256 entries; empty = no palette. Copies are independent.
using TPalette = std::vector<TPaletteEntry>;

struct TImageProperties {
  uint32_t FormatVersion = 0;
  uint16_t Flags = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t ColorKind = ckUnknown;
  uint8_t BitsPerSample = 0;
  uint8_t SamplesPerPixel = 0;
  uint8_t BitsPerPixel = 0;
  uint32_t Compression = icUnknown;
  uint8_t CompressionLevel = 255;
  float Gamma = 1.0f;
  float XResolution = 0;
  float YResolution = 0;
  uint8_t Interlaced = 0;
  uint8_t HasAlpha = 0;
  int32_t PageCount = 0;
  uint8_t Quality = 0;
  uint8_t InvertedCMYK = 0;
  uint8_t LocalColorTable = 0;
  uint8_t FilterMethod = 0;
  uint16_t Orientation = 0;
  TBytes ICCProfile;
  int32_t ICCProfileLength = 0;
};

// A read-only mapping of a whole file. An empty or unreadable file raises
// with the system's error text.
class TFileMapping {
public:
  explicit TFileMapping(const std::string& fileName);
  // Maps the file behind an open stream; the descriptor stays the stream's.
  explicit TFileMapping(const TFileStream& stream);
  ~TFileMapping();
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;
  const uint8_t* Memory() const { return memory_; }
  uint64_t Size() const { return size_; }

private:
  void Map(int fd, const std::string& name);
  int ownFd_ = -1;
  const uint8_t* memory_ = nullptr;
  uint64_t size_ = 0;
};

class TBaseImage {
public:
  TBaseImage() = default;
  // Removes the image's own spill file; extra pages remove theirs.
  virtual ~TBaseImage();
  TBaseImage(const TBaseImage&) = delete;
  TBaseImage& operator=(const TBaseImage&) = delete;

  TStream* ReaderStream = nullptr;  // borrowed while a header reader parses
  std::string SpillFileName;
  std::vector<std::unique_ptr<TBaseImage>> ExtraPages;  // pages 2 .. n
  TBytes Pixels;
  TBytes Alpha;
  TImageProperties Properties;
  TPalette Palette;
  bool HasTransparentColor = false;
  uint32_t TransparentColor = 0;  // red in the low byte, then green, then blue

  // ---- overridable operations (base behaviour noted) ----
  // Copies pixels, alpha (when the source has one), properties, transparent
  // colour and palette.
  virtual void Assign(const TBaseImage& source);
  virtual void LoadFromFile(const std::string& fileName);
  // Maps the file and calls LoadFromBuffer.
  virtual void LoadFromFilePage(const std::string& fileName, int page);
  // Base: nothing.
  virtual void LoadFromBuffer(const uint8_t* buffer, int page, uint64_t size);
  virtual void LoadFromStream(TStream& stream);
  // Memory stream in place, file stream mapped, other streams copied.
  virtual void LoadFromStreamPage(TStream& stream, int page);
  // Base: nothing. compression is a TIFF compression number, 0 = class default.
  virtual void SaveToFile(const std::string& fileName, uint16_t compression);
  // Base: nullptr.
  virtual std::unique_ptr<TMemoryStream> SaveToMemoryStream(uint16_t compression);
  // Removes the spill files of this image and its pages and empties it. The
  // destructor does the same, so no holder leaks spill files.
  virtual void Release();
  virtual bool ReadInfoFromFile(const std::string& fileName, int page);
  // Restores the stream position afterwards.
  virtual bool ReadInfoFromStream(TStream& stream, int page);
  // Base: clears Properties (Gamma 1.0, CompressionLevel 255), true.
  virtual bool ReadInfoFromBuffer(const uint8_t* buffer, int page, uint64_t size);
  virtual std::string GetFormatName() const;

  // ---- plain operations ----
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  size_t BytesPerLine() const;
  // Zero-filled BytesPerLine x Height; refuses sizes above MaxImagePixels or
  // the decoded-size budget.
  void AllocatePixels();
  int GetPageCount() const;
  // Copy of page n (1-based), pixels read back from a spill file when the
  // page lives on disk; nullptr outside 1 .. GetPageCount.
  std::unique_ptr<TBaseImage> GetPage(int n) const;
  // n = 1 assigns to the image itself; n >= 2 stores into an extra page.
  void SetPage(const TBaseImage& page, int n);
  // Brings decoded TIFF samples into the model's layout.
  void NormalizeSamples();
  // Converts from the embedded profile into the default one and drops it
  // (unless the record says to keep both).
  void ApplyEmbeddedProfile(const TCMSRecord& cms);
};

// Makes page image target a copy of source, spilling its pixels to a raw
// file when PageSpillMode (or low memory) asks for it.
void StorePage(TBaseImage& target, const TBaseImage& source);

// ---- palette helpers --------------------------------------------------------------------
// ckPalette only: indices become red, green, blue bytes; ckRGB 8 bits after.
void ExpandPaletteToRGB(TBaseImage& image);
// First matching index among at most 256 entries; 255 when none.
uint8_t FindPaletteColor(const TPalette& palette, uint8_t red, uint8_t green, uint8_t blue);
bool IsPaletteAllBlack(const TPalette& palette);
TPalette CreateStandard16ColorPalette();
// The alpha of each entry of a palette image (one byte per palette entry):
// the entries' own alpha, or, when no entry carries any, the one entry of
// the transparent colour when exactly one has it (a colour shared by
// several entries names none of them). Empty when every entry is opaque or
// the image is no palette image.
TBytes PaletteEntryAlpha(const TBaseImage& image);
// One alpha byte per pixel of a palette image from PaletteEntryAlpha;
// indices outside the table are opaque. Empty when every entry is opaque.
TBytes PaletteAlphaPlane(const TBaseImage& image);

// The samples of bitsPerSample bits that an 8-bit value of the transparent
// colour stands for: the level it was scaled from below 8 bits, every value
// of that high byte at 16 bits.
std::pair<int, int> KeySampleRange(uint32_t value8, int bitsPerSample);
// One alpha byte per pixel of a gray or RGB image whose transparent colour
// marks pixels (0 where a pixel has it); empty when none has it or the
// layout is another.
TBytes KeyColourAlphaPlane(const TBaseImage& image);

// ---- resolution ------------------------------------------------------------------------------
// Above this many dots per inch a resolution makes the picture vanish on a
// page: such a value is as good as none.
inline constexpr float MaxUsableResolution = 10000.0f;
// dpi when it is usable, else the default 72 (none, zero, 1 or less, not a
// number, above MaxUsableResolution).
float UsableResolution(float dpi);

// ---- orientation -----------------------------------------------------------------------------
// Exif orientations 5 to 8 exchange the stored width and height.
bool OrientationSwapsAxes(uint16_t orientation);

}  // namespace pdfraster
