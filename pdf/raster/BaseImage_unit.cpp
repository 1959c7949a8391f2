/*
 * Holds the shared behaviour of decoded images: loading from files, streams or buffers, row
 * access, further pages, sample normalisation, colour profile conversion and transparency planes.
 * Files and streams are reduced to one memory block, by mapping or copying, which goes to the
 * virtual LoadFromBuffer or ReadInfoFromBuffer of the format class. Pixels is meaningful only
 * together with Properties, since row length and bounds are computed from Width, Height and
 * BitsPerPixel. A stored page has its pixels either in memory or in a raw spill file that its
 * image object owns and deletes. The alpha helpers leave the image unchanged and return an empty
 * plane when nothing is transparent.
 */
#include "pdf/raster/BaseImage_unit.h"

#include <fcntl.h>
#include <lcms2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "pdf/base/Environment_unit.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace pdfraster {

std::atomic<uint8_t> PageSpillMode{0};

uint32_t CompressionFromTIFF(uint32_t tiff, uint32_t group3Options) {
  switch (tiff) {
    case 1: return icNone;
    case 32773: return icPackBits;
    case 5: return icLZW;
    // Only bit 0 of the options chooses the coding: options 5 give icCCITTG3_2D, options 4 give
    // icCCITTG3.
    case 3: return (group3Options & 1) ? icCCITTG3_2D : icCCITTG3;
    case 2: return icCCITTRLE;
    case 4: return icCCITTG4;
    case 32771: return icCCITTRLEW;
    // Two TIFF numbers stand for the same Deflate coding, so a writer cannot recover the original
    // tag value from icDeflate.
    case 8:
    case 32946: return icDeflate;
    case 7: return icJPEG;
    case 6: return icOJPEG;
    case 32809: return icThunderScan;
    case 32766: return icNeXT;
    case 32895: return icIT8CTPAD;
    case 32896: return icIT8LW;
    case 32897: return icIT8MP;
    case 32898: return icIT8BL;
    case 32908: return icPixarFilm;
    case 32909: return icPixarLog;
    case 32947: return icKodakDCS;
    case 34661: return icJBIG;
    case 34676: return icSGILogL;
    case 34677: return icSGILog24;
    default: return icUnknown;
  }
}

// ---- TFileMapping -----------------------------------------------------------------------

TFileMapping::TFileMapping(const std::string& fileName) {
  ownFd_ = platform::fs::OpenRegularFile(fileName);
  if (ownFd_ < 0) RaiseRasterError("TFileMapping", std::string(std::strerror(errno)) + ": " + fileName);
  // A constructor that throws never gets its destructor run, so the descriptor has to be closed
  // here before the error goes on.
  try {
    Map(ownFd_, fileName);
  } catch (...) {
    ::close(ownFd_);
    ownFd_ = -1;
    throw;
  }
}

// ownFd_ stays -1 here, which is how the destructor knows to leave the stream's descriptor open.
TFileMapping::TFileMapping(const TFileStream& stream) { Map(stream.Handle(), stream.FileName()); }

void TFileMapping::Map(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseRasterError("TFileMapping", std::string(std::strerror(errno)) + ": " + name);
  // mmap refuses a length of zero with an unhelpful error, so an empty file gets its own message
  // first.
  if (st.st_size <= 0) RaiseRasterError("TFileMapping", "The file is empty and cannot be mapped: " + name);
  void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) RaiseRasterError("TFileMapping", std::string(std::strerror(errno)) + ": " + name);
  // Set only after mmap has succeeded, so the destructor never unmaps a failed mapping.
  memory_ = static_cast<const uint8_t*>(p);
  size_ = static_cast<uint64_t>(st.st_size);
}

TFileMapping::~TFileMapping() {
  if (memory_) ::munmap(const_cast<uint8_t*>(memory_), static_cast<size_t>(size_));
  if (ownFd_ >= 0) ::close(ownFd_);
}

// ---- TBaseImage ------------------------------------------------------------------------------

namespace {
void RemoveFile(const std::string& name) {
  if (!name.empty()) platform::fs::DeleteFile(name);
}

// Copies what describes the pixels but not Pixels, Alpha, SpillFileName or ExtraPages; each caller
// handles those by its own rule. Copying SpillFileName would make two images delete the same file.
void CopyCommon(TBaseImage& target, const TBaseImage& source) {
  target.Properties = source.Properties;
  target.HasTransparentColor = source.HasTransparentColor;
  target.TransparentColor = source.TransparentColor;
  target.Palette = source.Palette;
}
}  // namespace

TBaseImage::~TBaseImage() { RemoveFile(SpillFileName); }

void TBaseImage::Assign(const TBaseImage& source) {
  if (&source == this) return;
  Pixels = source.Pixels;
  if (!source.Alpha.empty()) Alpha = source.Alpha;
  CopyCommon(*this, source);
}

void TBaseImage::LoadFromFile(const std::string& fileName) { LoadFromFilePage(fileName, 0); }

void TBaseImage::LoadFromFilePage(const std::string& fileName, int page) {
  // The mapping ends with this method, so a LoadFromBuffer override must copy whatever it keeps
  // and hold no pointer into the buffer.
  TFileMapping map(fileName);
  LoadFromBuffer(map.Memory(), page, map.Size());
}

void TBaseImage::LoadFromBuffer(const uint8_t*, int, uint64_t) {}

void TBaseImage::LoadFromStream(TStream& stream) { LoadFromStreamPage(stream, 0); }

void TBaseImage::LoadFromStreamPage(TStream& stream, int page) {
  // Memory and file streams are read whole from their first byte, whatever the current position
  // is.
  if (auto* mem = dynamic_cast<TMemoryStream*>(&stream)) {
    LoadFromBuffer(mem->Memory(), page, static_cast<uint64_t>(mem->Size()));
  } else if (auto* file = dynamic_cast<TFileStream*>(&stream)) {
    TFileMapping map(*file);
    LoadFromBuffer(map.Memory(), page, map.Size());
  } else {
    TMemoryStream copy;
    copy.CopyFrom(stream, 0);
    LoadFromBuffer(copy.Memory(), page, static_cast<uint64_t>(copy.Size()));
  }
}

void TBaseImage::SaveToFile(const std::string&, uint16_t) {}

std::unique_ptr<TMemoryStream> TBaseImage::SaveToMemoryStream(uint16_t) { return nullptr; }

void TBaseImage::Release() {
  // Last page first, as the multi-page saver expects nothing of the order
  // but spill files must all go.
  while (!ExtraPages.empty()) {
    ExtraPages.back()->Release();
    ExtraPages.pop_back();
  }
  // The name is cleared right after the deletion, so the destructor does not try to delete the
  // file again. Properties and Palette keep their values, but ScanLine returns nullptr from here
  // on because Pixels is empty.
  RemoveFile(SpillFileName);
  SpillFileName.clear();
  Pixels.clear();
  Alpha.clear();
}

bool TBaseImage::ReadInfoFromFile(const std::string& fileName, int page) {
  TFileStream f(fileName, TFileStream::fmOpenRead);
  return ReadInfoFromStream(f, page);
}

bool TBaseImage::ReadInfoFromStream(TStream& stream, int page) {
  int64_t pos = stream.Position();
  bool result;
  if (auto* mem = dynamic_cast<TMemoryStream*>(&stream)) {
    result = ReadInfoFromBuffer(mem->Memory(), page, static_cast<uint64_t>(mem->Size()));
  } else if (auto* file = dynamic_cast<TFileStream*>(&stream)) {
    TFileMapping map(*file);
    result = ReadInfoFromBuffer(map.Memory(), page, map.Size());
  } else {
    TMemoryStream copy;
    copy.CopyFrom(stream, 0);
    result = ReadInfoFromBuffer(copy.Memory(), page, static_cast<uint64_t>(copy.Size()));
  }
  stream.SetPosition(pos);
  return result;
}

bool TBaseImage::ReadInfoFromBuffer(const uint8_t*, int, uint64_t) {
  Properties = TImageProperties{};
  return true;
}

std::string TBaseImage::GetFormatName() const { return "base"; }

// Rows are packed to whole bytes with no further alignment: 10 pixels of 1 bit take (10 + 7) / 8 =
// 2 bytes, 5 pixels of 24 bits take 15. Code that exchanges rows with a format that pads them must
// convert the stride.
size_t TBaseImage::BytesPerLine() const {
  if (Properties.Width <= 0) return 0;
  return (static_cast<size_t>(Properties.BitsPerPixel) * static_cast<size_t>(Properties.Width) + 7) / 8;
}

// The end of the row is checked against Pixels as well as the row number against Height, so a
// short buffer or a page whose pixels are on disk gives nullptr. Callers have to test the result.
uint8_t* TBaseImage::ScanLine(int row) {
  size_t bpl = BytesPerLine();
  if (row < 0 || row >= Properties.Height || bpl == 0 || (static_cast<size_t>(row) + 1) * bpl > Pixels.size())
    return nullptr;
  return Pixels.data() + static_cast<size_t>(row) * bpl;
}

const uint8_t* TBaseImage::ScanLine(int row) const { return const_cast<TBaseImage*>(this)->ScanLine(row); }

void TBaseImage::AllocatePixels() {
  // Must come before the allocation: the product below casts Height to size_t and takes the
  // dimensions as they are.
  CheckDecodedImageSize("AllocatePixels", Properties.Width, Properties.Height, Properties.BitsPerPixel);
  Pixels.assign(BytesPerLine() * static_cast<size_t>(Properties.Height), 0);
}

int TBaseImage::GetPageCount() const { return 1 + static_cast<int>(ExtraPages.size()); }

// Page 1 is the image itself and page n sits at ExtraPages[n - 2], so page 3 is ExtraPages[1]. The
// copy is a plain TBaseImage whatever the class of the page, and it carries no further pages of
// its own.
std::unique_ptr<TBaseImage> TBaseImage::GetPage(int n) const {
  if (n < 1 || n > GetPageCount()) return nullptr;
  const TBaseImage& page = n == 1 ? *this : *ExtraPages[static_cast<size_t>(n - 2)];
  auto copy = std::make_unique<TBaseImage>();
  CopyCommon(*copy, page);
  copy->Alpha = page.Alpha;
  if (!page.Pixels.empty() || page.SpillFileName.empty()) {
    copy->Pixels = page.Pixels;
    return copy;
  }
  // A spill file is only trusted when it holds exactly the page's pixels.
  TFileStream f(page.SpillFileName, TFileStream::fmOpenRead);
  // The spill file has no header, so its length is the only check that it belongs to these
  // Properties: 100 x 50 pixels of 24 bits must be exactly 15000 bytes.
  int64_t expected = static_cast<int64_t>(page.BytesPerLine()) * page.Properties.Height;
  if (page.Properties.Height <= 0 || f.Size() != expected)
    RaiseRasterError("GetPage", "The page file " + page.SpillFileName + " does not match the page size");
  copy->Pixels.assign(static_cast<size_t>(expected), 0);
  f.ReadBuffer(copy->Pixels.data(), copy->Pixels.size());
  return copy;
}

// A number outside the existing pages is ignored without an error; this method replaces pages and
// cannot append one.
void TBaseImage::SetPage(const TBaseImage& page, int n) {
  if (n < 1 || n > GetPageCount()) return;
  if (n == 1)
    Assign(page);
  else
    StorePage(*ExtraPages[static_cast<size_t>(n - 2)], page);
}

// Replaces the target's pixels first, then its description. The old spill file goes before
// anything else, as its name is about to be overwritten and nothing else would delete it.
void StorePage(TBaseImage& target, const TBaseImage& source) {
  RemoveFile(target.SpillFileName);
  target.SpillFileName.clear();
  // Mode 1 spills without asking for the free memory; a value other than 0 or 1 keeps pages in
  // memory.
  bool spill = PageSpillMode.load() == 1 ||
               (PageSpillMode.load() == 0 && pdfbase::GetAvailableMemoryMB() < SpillMemoryThresholdMB);
  if (spill) {
    // Despite the extension the file holds bare pixel rows, which GetPage reads back using the
    // page's Properties.
    std::string name = pdfbase::NewTempFileName() + ".tif";
    try {
      TFileStream f(name, TFileStream::fmCreate);
      if (!source.Pixels.empty()) f.WriteBuffer(source.Pixels.data(), source.Pixels.size());
    } catch (...) {
      RemoveFile(name);
      throw;
    }
    // Recorded only once the stream is written and closed, so the target never names a partly
    // written file.
    target.SpillFileName = name;
    target.Pixels.clear();
  } else {
    target.Pixels = source.Pixels;
  }
  CopyCommon(target, source);
  uint32_t kind = source.Properties.ColorKind;
  target.Alpha = (kind == ckRGBAlpha || kind == ckGrayAlpha) ? source.Alpha : TBytes{};
  // A stored page never keeps an alpha kind the TIFF writer cannot hold.
  if (kind == ckGrayAlpha) target.Properties.ColorKind = ckGray;
  // These changes must follow CopyCommon, which would overwrite them. RGB with alpha at 8 bits
  // keeps its kind, and the plane stored above stays in Alpha even when the kind is lowered.
  if (kind == ckRGBAlpha && source.Properties.BitsPerSample == 16) target.Properties.ColorKind = ckRGB;
}

// Meant to run once per decoded image: a second run would swap red and blue back and undo the CMYK
// inversion.
void TBaseImage::NormalizeSamples() {
  TImageProperties& p = Properties;
  switch (p.ColorKind) {
    case ckGray:
      if (p.BitsPerPixel != 1 && p.BitsPerPixel != 2 && p.BitsPerPixel != 4 && p.BitsPerPixel != 8 &&
          p.BitsPerPixel != 16) {
        Pixels = ExpandGrayTo8Bit(Pixels, p.Width, p.Height, p.BitsPerPixel);
        p.BitsPerSample = p.BitsPerPixel = 8;
      }
      break;
    case ckRGB: {
      p.Flags &= static_cast<uint16_t>(~(pfMinIsWhite | pfMinIsBlack));
      size_t n = static_cast<size_t>(std::max(p.Width, 0)) * static_cast<size_t>(std::max(p.Height, 0));
      if (p.BitsPerSample == 8) {
        // The pixel count is limited by the bytes really present, so a truncated image is not read
        // past its end.
        SwapRedBlue(Pixels.data(), std::min(n, Pixels.size() / 3));
      } else if (p.BitsPerSample == 16) {
        n = std::min(n, Pixels.size() / 6);
        for (size_t i = 0; i < n; ++i) {
          // Whole 16-bit samples trade places: bytes 0 and 1 with 4 and 5, green at 2 and 3 stays,
          // and the byte order inside each sample is kept.
          std::swap(Pixels[6 * i], Pixels[6 * i + 4]);
          std::swap(Pixels[6 * i + 1], Pixels[6 * i + 5]);
        }
      }
      break;
    }
    case ckCMYK:
      p.Flags &= static_cast<uint16_t>(~(pfMinIsWhite | pfMinIsBlack));
      // Inverting byte by byte is also right for 16-bit samples, in either byte order: 0x1234
      // becomes 0xEDCB, which is 65535 minus the value.
      if (p.InvertedCMYK)
        for (auto& b : Pixels) b = static_cast<uint8_t>(255 - b);
      break;
    default: break;
  }
}

void TBaseImage::ApplyEmbeddedProfile(const TCMSRecord& cms) {
  TImageProperties& p = Properties;
  if (p.ICCProfileLength <= 0 || !cms.ApplyEmbeddedProfiles) return;
  if (p.BitsPerSample != 8 && p.BitsPerSample != 16) return;
  // The declared length may exceed the bytes held, so the smaller one counts.
  size_t length = std::min(static_cast<size_t>(p.ICCProfileLength), p.ICCProfile.size());
  cmsHPROFILE embedded = cmsOpenProfileFromMem(p.ICCProfile.data(), static_cast<cmsUInt32Number>(length));
  if (!embedded) {
    platform::log::Line("ApplyEmbeddedProfile The embedded colour profile cannot be read; it is kept", platform::log::kError);
    return;
  }
  cmsColorSpaceSignature sig = cmsGetColorSpace(embedded);
  bool wide = p.BitsPerSample == 16;
  cmsUInt32Number format = 0;
  cmsHPROFILE target = nullptr;
  std::string targetPath;
  switch (p.ColorKind) {
    case ckGray:
    case ckGrayAlpha:
      // A profile for another colour space leaves format at 0, and the image is then left
      // unconverted with its profile kept.
      if (sig != cmsSigGrayData) break;
      format = wide ? TYPE_GRAY_16_SE : TYPE_GRAY_8;  // 16-bit gray is stored high byte first
      pdfbase::EnsureICCProfiles();
      targetPath = GrayProfilePath(cms);
      target = cmsOpenProfileFromFile(targetPath.c_str(), "r");
      break;
    case ckRGB:
    case ckRGBAlpha:
      if (sig != cmsSigRgbData) break;
      format = wide ? TYPE_BGR_16 : TYPE_BGR_8;
      targetPath = "sRGB";
      target = cmsCreate_sRGBProfile();
      break;
    case ckCMYK:
      if (sig != cmsSigCmykData && sig != cmsSigCmyData) break;
      format = wide ? TYPE_CMYK_16 : TYPE_CMYK_8;
      pdfbase::EnsureICCProfiles();
      targetPath = CMYKProfilePath(cms);
      target = cmsOpenProfileFromFile(targetPath.c_str(), "r");
      break;
    default: break;
  }
  if (format == 0) {
    cmsCloseProfile(embedded);
    return;
  }
  // A missing default profile raises, while an unreadable embedded one is only logged and the
  // image stays as it was.
  if (!target) {
    cmsCloseProfile(embedded);
    RaiseRasterError("ApplyEmbeddedProfile", "Cannot open the colour profile " + targetPath);
  }
  // Input and output use the same format, so a converted row has the same length and can replace
  // the old one. Little CMS lets both profiles be closed once the transform exists.
  cmsHTRANSFORM t = cmsCreateTransform(embedded, format, target, format, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(embedded);
  cmsCloseProfile(target);
  if (!t) {
    platform::log::Line("ApplyEmbeddedProfile The embedded colour profile cannot be applied; it is kept", platform::log::kError);
    return;
  }
  size_t bpl = BytesPerLine();
  TBytes row(bpl);
  for (int y = 0; y < p.Height; ++y) {
    uint8_t* line = ScanLine(y);
    if (!line) break;
    cmsDoTransform(t, line, row.data(), static_cast<cmsUInt32Number>(p.Width));
    std::memcpy(line, row.data(), bpl);
  }
  cmsDeleteTransform(t);
  // A length of 0 marks the profile as dropped, so a second call returns at the first check
  // instead of converting the colours twice.
  p.ICCProfileLength = 0;
}

// ---- palette helpers ---------------------------------------------------------------------

void ExpandPaletteToRGB(TBaseImage& image) {
  TImageProperties& p = image.Properties;
  if (p.ColorKind != ckPalette) return;
  TBytes indices = UnpackSamplesToBytes(image.Pixels, p.Width, p.Height, p.BitsPerPixel);
  TBytes rgb(indices.size() * 3, 0);
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= image.Palette.size()) continue;  // outside the table: black
    const TPaletteEntry& e = image.Palette[indices[i]];
    rgb[3 * i] = e.Red;
    rgb[3 * i + 1] = e.Green;
    rgb[3 * i + 2] = e.Blue;
  }
  image.Pixels = std::move(rgb);
  // The description has to change with the pixels: with the old 8 bits per pixel, a row of 10
  // pixels would still count as 10 bytes instead of 30.
  p.ColorKind = ckRGB;
  p.SamplesPerPixel = 3;
  p.BitsPerSample = 8;
  p.BitsPerPixel = 24;
}

// 255 is also a valid index in a full palette, so a caller that must tell the two apart has to
// check that entry. Alpha plays no part in the match.
uint8_t FindPaletteColor(const TPalette& palette, uint8_t red, uint8_t green, uint8_t blue) {
  size_t n = std::min<size_t>(palette.size(), 256);
  for (size_t i = 0; i < n; ++i)
    if (palette[i] == TPaletteEntry{red, green, blue}) return static_cast<uint8_t>(i);
  return 255;
}

// An empty palette counts as all black.
bool IsPaletteAllBlack(const TPalette& palette) {
  for (const auto& e : palette)
    if (e.Red || e.Green || e.Blue) return false;
  return true;
}

// Bit 0 of the index adds 170 to blue, bit 1 to green, bit 2 to red, and bit 3 adds 85 to all
// three: index 4 is (170, 0, 0), index 9 is (85, 85, 255).
TPalette CreateStandard16ColorPalette() {
  return {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170}, {170, 0, 0},    {170, 0, 170},
          {170, 170, 0}, {170, 170, 170}, {85, 85, 85},  {85, 85, 255}, {85, 255, 85},  {85, 255, 255},
          {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};
}

TBytes PaletteEntryAlpha(const TBaseImage& image) {
  if (image.Properties.ColorKind != ckPalette || image.Palette.empty()) return {};
  const size_t n = std::min<size_t>(image.Palette.size(), 256);
  TBytes alpha(n, 255);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    alpha[i] = image.Palette[i].Alpha;
    any = any || alpha[i] != 255;
  }
  if (!any && image.HasTransparentColor) {
    // Unpacks red from the low byte: 0x003264 is red 100, green 50, blue 0.
    const TPaletteEntry colour{uint8_t(image.TransparentColor & 0xFF), uint8_t((image.TransparentColor >> 8) & 0xFF),
                               uint8_t((image.TransparentColor >> 16) & 0xFF)};
    const size_t matches = size_t(std::count(image.Palette.begin(), image.Palette.begin() + ptrdiff_t(n), colour));
    // With exactly one match among the same n entries, FindPaletteColor is sure to find it, so its
    // 255 for no match cannot arise here.
    if (matches == 1) {
      alpha[FindPaletteColor(image.Palette, colour.Red, colour.Green, colour.Blue)] = 0;
      any = true;
    }
  }
  return any ? alpha : TBytes{};
}

TBytes PaletteAlphaPlane(const TBaseImage& image) {
  const TBytes entries = PaletteEntryAlpha(image);
  if (entries.empty()) return {};
  const TImageProperties& p = image.Properties;
  TBytes plane = UnpackSamplesToBytes(image.Pixels, p.Width, p.Height, p.BitsPerPixel);
  // One-bit samples unpack as 0 and 255; as indices they are 0 and 1.
  if (p.BitsPerPixel == 1)
    for (auto& v : plane) v = v ? 1 : 0;
  // Each index is replaced in place by its alpha: with 16 entries, index 3 takes entries[3] and
  // index 20 becomes 255.
  for (auto& v : plane) v = v < entries.size() ? entries[v] : 255;
  return plane;
}

std::pair<int, int> KeySampleRange(uint32_t value8, int bitsPerSample) {
  const int v = int(value8 & 0xFF);
  // The 8-bit value is the high byte and any low byte matches: 0x80 covers 0x8000 to 0x80FF.
  if (bitsPerSample >= 16) return {v << 8, (v << 8) | 0xFF};
  if (bitsPerSample >= 8 || bitsPerSample < 1) return {v, v};
  // Scales to the sample's range with rounding: 136 at 4 bits gives (136 * 15 + 127) / 255 = 8,
  // and at 1 bit 127 gives 0 while 128 gives 1.
  const int level = (v * ((1 << bitsPerSample) - 1) + 127) / 255;
  return {level, level};
}

TBytes KeyColourAlphaPlane(const TBaseImage& image) {
  const TImageProperties& p = image.Properties;
  if (!image.HasTransparentColor || p.Width <= 0 || p.Height <= 0) return {};
  const size_t pixels = size_t(p.Width) * size_t(p.Height);
  const int bits = p.BitsPerSample;
  // KeySampleRange keeps only the low 8 bits of the key, so callers may pass the colour merely
  // shifted, with higher channels still above it. Gray images are compared with the lowest byte
  // alone.
  auto inRange = [bits](int sample, uint32_t key) {
    const auto [low, high] = KeySampleRange(key, bits);
    return sample >= low && sample <= high;
  };
  TBytes plane(pixels, 255);
  bool any = false;
  if (p.ColorKind == ckGray && p.SamplesPerPixel == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
    TBytes levels = UnpackSamplesToBytes(image.Pixels, p.Width, p.Height, bits);
    if (bits == 1)
      for (auto& v : levels) v = v ? 1 : 0;
    for (size_t i = 0; i < pixels && i < levels.size(); ++i)
      if (inRange(levels[i], image.TransparentColor)) plane[i] = 0, any = true;
  } else if (p.ColorKind == ckGray && p.SamplesPerPixel == 1 && bits == 16) {
    for (size_t i = 0; i < pixels && 2 * i + 1 < image.Pixels.size(); ++i)  // high byte first
      if (inRange(image.Pixels[2 * i] << 8 | image.Pixels[2 * i + 1], image.TransparentColor)) plane[i] = 0, any = true;
  } else if (p.ColorKind == ckRGB && p.SamplesPerPixel == 3 && (bits == 8 || bits == 16)) {
    // Blue, green, red; 16-bit samples low byte first.
    const size_t step = bits == 8 ? 3 : 6;
    // Pixels beyond the end of a short buffer are not tested and stay opaque.
    for (size_t i = 0; i < pixels && step * i + step <= image.Pixels.size(); ++i) {
      const uint8_t* s = image.Pixels.data() + step * i;
      auto sample = [&](int c) { return bits == 8 ? int(s[c]) : int(s[2 * c] | s[2 * c + 1] << 8); };
      // Index 2 is red and index 0 is blue, the reverse of the order in TransparentColor. All
      // three channels must match before the pixel becomes transparent.
      if (inRange(sample(2), image.TransparentColor) && inRange(sample(1), image.TransparentColor >> 8) &&
          inRange(sample(0), image.TransparentColor >> 16))
        plane[i] = 0, any = true;
    }
  }
  return any ? plane : TBytes{};
}

// The lower limit is exclusive and the upper one inclusive: 1 gives 72, 10000 is kept.
float UsableResolution(float dpi) {
  return std::isfinite(dpi) && dpi > 1 && dpi <= MaxUsableResolution ? dpi : 72.0f;
}

bool OrientationSwapsAxes(uint16_t orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace pdfraster
