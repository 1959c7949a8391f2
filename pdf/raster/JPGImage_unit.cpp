/*
 * Reads JPEG data into an image and writes an image back as a JPEG file, both through libjpeg.
 * RunDecompress and RunCompress hold the coding calls; errors jump back into them and come out as
 * a false result with a message, which the TJPGImage methods raise as EJPGError. Loading parses
 * the header twice: once for size, resolution and orientation, then again with decoding, after
 * which the properties describe the decoded pixels. For saving, Assign converts a source image
 * towards 8-bit gray, RGB or CMYK, and SaveToFile checks that form and writes through a temporary
 * file.
 */
#include "pdf/raster/JPGImage_unit.h"

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "pdf/raster/ExifReader_unit.h"
#include "pdf/raster/ImageFileBase_unit.h"
#include "platform/log.h"

namespace pdfraster {

namespace {

// libjpeg may not reserve more than this for one image (progressive
// coefficient buffers of a hostile header included).
constexpr long kMaxJPEGMemory = 1L << 30;
// The Exif reader looks no further than this into the data.
constexpr uint64_t kMaxExifScan = 4u << 20;

// pub must stay the first member: libjpeg hands back a pointer to it, which JPEGErrorExit casts to
// the whole struct.
struct TJPEGErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void JPEGErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJPEGErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // libjpeg requires that error_exit does not return. The message is formatted before the jump,
  // because the landing code destroys cinfo.
  std::longjmp(err->jump, 1);
}

// Warnings and traces are of no use to our callers.
extern "C" void JPEGEmitMessage(j_common_ptr cinfo, int level) {
  // libjpeg passes a negative level for warnings, such as damaged data. They are counted but do
  // not stop the decoding.
  if (level < 0) cinfo->err->num_warnings++;
}
extern "C" void JPEGOutputMessage(j_common_ptr) {}
extern "C" void JPEGResetErrorManager(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

void InstallErrorManager(TJPEGErrorManager& err) {
  // Fills in the default handlers, so it must come before the overrides; its own error_exit would
  // end the process.
  jpeg_std_error(&err.pub);
  err.pub.error_exit = JPEGErrorExit;
  err.pub.emit_message = JPEGEmitMessage;
  err.pub.output_message = JPEGOutputMessage;
  err.pub.reset_error_mgr = JPEGResetErrorManager;
  err.message[0] = 0;
}

struct TJPEGHeader {
  uint32_t width = 0, height = 0;
  int components = 0, precision = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  // 0: no unit, the densities give only an aspect ratio; 1: per inch; 2: per centimetre.
  int densityUnit = 0;
  unsigned xDensity = 0, yDensity = 0;
  bool adobe = false;
};

struct TJPEGDecodeOutput {
  TJPEGHeader header;
  int outputComponents = 0;
  TBytes pixels;
  std::vector<std::pair<int, TBytes>> markers;  // APPn and COM markers as read
};

void TakeHeader(const jpeg_decompress_struct& c, TJPEGHeader& h) {
  h.width = c.image_width;
  h.height = c.image_height;
  h.components = c.num_components;
  h.precision = c.data_precision;
  h.colorSpace = c.jpeg_color_space;
  h.densityUnit = c.density_unit;
  h.xDensity = c.X_density;
  h.yDensity = c.Y_density;
  h.adobe = c.saw_Adobe_marker;
}

// Whether the picture the header declares may be decoded: its pixels within
// the decoded-size budget, and (for Huffman coding, where every 8 x 8 block
// costs at least one bit) data long enough to hold its blocks. Both are
// checked before libjpeg reserves the image, so a few hundred bytes declaring
// a huge picture fail at once.
bool DeclaredSizeFits(const jpeg_decompress_struct& c, size_t dataSize, TJPEGErrorManager& err) {
  const uint64_t w = c.image_width, h = c.image_height;
  // Counts the samples as decoded: 1 for gray, 4 for CMYK, otherwise 3. The 64-bit product of two
  // 32-bit sides cannot overflow, and it is limited before samples is multiplied in.
  const uint64_t samples = c.num_components == 1 ? 1 : c.num_components == 4 ? 4 : 3;
  if (w == 0 || h == 0 || w * h > uint64_t(MaxImagePixels) || w * h * samples > MaxDecodedImageBytes()) {
    std::snprintf(err.message, sizeof err.message, "Image of %u x %u pixels exceeds the limit", c.image_width,
                  c.image_height);
    return false;
  }
  // Arithmetic coding can spend less than a bit on a block, so the length test does not hold for
  // it.
  if (c.arith_code || c.num_components <= 0 || !c.comp_info) return true;
  uint64_t fewestBlocks = UINT64_MAX;
  for (int i = 0; i < c.num_components; ++i)
    fewestBlocks = std::min<uint64_t>(fewestBlocks, uint64_t(c.comp_info[i].width_in_blocks) *
                                                        uint64_t(c.comp_info[i].height_in_blocks));
  // The component with the fewest blocks gives the lower bound. A gray image of 8000 x 8000 has
  // 1000 x 1000 blocks and so needs at least 1000000 / 8 = 125000 bytes.
  if (fewestBlocks / 8 > dataSize) {
    std::snprintf(err.message, sizeof err.message, "The data is too short for an image of %u x %u pixels",
                  c.image_width, c.image_height);
    return false;
  }
  return true;
}

// The libjpeg calls of one read. Plain code only: no object with a
// destructor lives in this frame while libjpeg may jump back into it.
// Returns false with the library's message in err.message.
bool RunDecompress(TJPEGErrorManager& err, const uint8_t* data, size_t size, bool decode, TJPEGDecodeOutput& out) {
  jpeg_decompress_struct cinfo;
  // Zeroed so that the destroy call after a jump out of jpeg_create_decompress finds nothing to
  // free.
  std::memset(&cinfo, 0, sizeof cinfo);
  InstallErrorManager(err);
  cinfo.err = &err.pub;
  // An error in a libjpeg call below lands here with a non-zero value. The vectors in out belong
  // to the caller, which frees them.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxJPEGMemory;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (decode) {
    // Must precede jpeg_read_header, which drops markers it was not told to keep; 0xFFFF keeps
    // each one whole.
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    for (int i = 0; i < 16; ++i) jpeg_save_markers(&cinfo, JPEG_APP0 + i, 0xFFFF);
  }
  jpeg_read_header(&cinfo, decode ? TRUE : FALSE);
  TakeHeader(cinfo, out.header);
  if (!decode) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  if (!DeclaredSizeFits(cinfo, size, err)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Chosen after jpeg_read_header, which sets its own default, and before jpeg_start_decompress,
  // which acts on it. libjpeg cannot turn CMYK or YCCK into RGB, so these stay four-channel; the
  // rest comes out blue first, the order SaveToFile also uses.
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; break;
    default: cinfo.out_color_space = JCS_EXT_BGR; break;
  }
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_fancy_upsampling = TRUE;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    out.markers.emplace_back(m->marker, TBytes(m->data, m->data + m->data_length));
  jpeg_start_decompress(&cinfo);
  out.outputComponents = cinfo.output_components;
  const size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
  out.pixels.assign(rowBytes * cinfo.output_height, 0);
  // Rows go straight into pixels without padding: 100 pixels of 3 components take 300 bytes. When
  // the data runs out early, jpeg_mem_src supplies an end marker, so the loop still reaches the
  // last row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + size_t(cinfo.output_scanline) * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

struct TJPEGEncodeInput {
  uint32_t width = 0, height = 0;
  int components = 0;
  J_COLOR_SPACE colorSpace = JCS_GRAYSCALE;
  int quality = 75;
  unsigned xDensity = 72, yDensity = 72;
  const uint8_t* pixels = nullptr;
  size_t rowBytes = 0;
  const uint8_t* icc = nullptr;
  size_t iccLength = 0;
};

// As RunDecompress: plain code between setjmp and the libjpeg calls.
bool RunCompress(TJPEGErrorManager& err, std::FILE* file, const TJPEGEncodeInput& in) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  InstallErrorManager(err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = in.width;
  cinfo.image_height = in.height;
  cinfo.input_components = in.components;
  cinfo.in_color_space = in.colorSpace;
  // Needs in_color_space already set, and would overwrite the settings made below if it were
  // called after them.
  jpeg_set_defaults(&cinfo);
  cinfo.optimize_coding = TRUE;
  jpeg_set_quality(&cinfo, in.quality, TRUE);
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 1;
  cinfo.X_density = static_cast<UINT16>(in.xDensity);
  cinfo.Y_density = static_cast<UINT16>(in.yDensity);
  // jpeg_set_defaults asks for an Adobe marker with CMYK. Without it, ReadInfoFromBuffer later
  // sets InvertedCMYK to 0 for such a file.
  cinfo.write_Adobe_marker = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (in.iccLength > 0) {
    // Profiles larger than one marker go into numbered chunks.
    const unsigned count = static_cast<unsigned>((in.iccLength + kICCChunkSize - 1) / kICCChunkSize);
    // count is rounded up: a profile one byte longer than kICCChunkSize gives 2 chunks, the second
    // with length 1.
    for (unsigned i = 0; i < count; ++i) {
      const size_t offset = size_t(i) * kICCChunkSize;
      const size_t length = std::min(kICCChunkSize, in.iccLength - offset);
      JOCTET chunk[14 + kICCChunkSize];
      // Copies the 11 characters and the closing zero; the chunk number, from 1, and the count
      // follow as single bytes.
      std::memcpy(chunk, "ICC_PROFILE", 12);
      chunk[12] = static_cast<JOCTET>(i + 1);
      chunk[13] = static_cast<JOCTET>(count);
      std::memcpy(chunk + 14, in.icc + offset, length);
      jpeg_write_marker(&cinfo, JPEG_APP0 + 2, chunk, static_cast<unsigned>(length + 14));
    }
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(in.pixels + size_t(cinfo.next_scanline) * in.rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // With optimize_coding the compressed data is written here, after the Huffman tables have been
  // worked out, so a full disk may show up only now.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

uint32_t ColorKindOf(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE: return ckGray;
    case JCS_RGB: return ckRGB;
    case JCS_YCbCr: return ckYCbCr;
    case JCS_CMYK: return ckCMYK;
    case JCS_YCCK: return ckYCCK;
    default: return ckUnknown;
  }
}

// The added 0.5 makes fractions round up: 118 per centimetre is 299.72 + 0.5 = 300.22, giving 300,
// and 28 gives 71.62 and so 72.
float DotsPerInch(unsigned dotsPerCentimetre) {
  return static_cast<float>(std::nearbyint(dotsPerCentimetre * 2.54 + 0.5));
}

// The profile of the ICC_PROFILE APP2 chunks, joined in chunk order; empty
// when the chunks do not make up one whole profile.
TBytes JoinICCChunks(const std::vector<std::pair<int, TBytes>>& markers) {
  // Keyed by chunk number, so file order does not matter and a repeated number replaces the
  // earlier chunk. Chunk 2 of 2 followed by 1 of 2 joins as 1, 2; if either is missing, the size
  // test below returns an empty profile.
  std::map<int, const TBytes*> chunks;
  int expected = 0;
  for (const auto& [marker, data] : markers) {
    // The 14 bytes are the name with its zero, the number and the count; a chunk with nothing
    // after them is skipped.
    if (marker != JPEG_APP0 + 2 || data.size() <= 14 || std::memcmp(data.data(), "ICC_PROFILE", 11) != 0) continue;
    int number = data[12], count = data[13];
    if (number < 1 || count < 1 || number > count || (expected && count != expected)) return {};
    expected = count;
    chunks[number] = &data;
  }
  if (expected == 0 || int(chunks.size()) != expected) return {};
  TBytes profile;
  for (const auto& [number, data] : chunks) profile.insert(profile.end(), data->begin() + 14, data->end());
  return profile;
}

}  // namespace

bool TJPGImage::ReadInfoFromBuffer(const uint8_t* buffer, int page, uint64_t size) {
  TBaseImage::ReadInfoFromBuffer(buffer, page, size);
  TJPEGErrorManager err;
  TJPEGDecodeOutput out;
  if (!RunDecompress(err, buffer, size, false, out)) throw EJPGError(err.message);
  const TJPEGHeader& h = out.header;
  TImageProperties& p = Properties;
  p.Width = static_cast<int32_t>(h.width);
  p.Height = static_cast<int32_t>(h.height);
  p.XResolution = static_cast<float>(h.xDensity);
  p.YResolution = static_cast<float>(h.yDensity);
  p.InvertedCMYK = h.adobe ? 1 : 0;
  if (h.densityUnit == 2) {
    p.XResolution = DotsPerInch(h.xDensity);
    p.YResolution = DotsPerInch(h.yDensity);
  }
  p.SamplesPerPixel = static_cast<uint8_t>(h.components);
  p.BitsPerSample = static_cast<uint8_t>(h.precision);
  p.BitsPerPixel = static_cast<uint8_t>(h.components * h.precision);
  p.ColorKind = ColorKindOf(h.colorSpace);
  TMemoryStream exifData(std::string(reinterpret_cast<const char*>(buffer), size_t(std::min(size, kMaxExifScan))));
  TExifTagList tags;
  ReadExifTags(exifData, tags);
  // The camera's orientation of the picture, applied when the picture is
  // loaded from its file.
  p.Orientation = ExifOrientation(tags);
  // Without a density unit the two numbers are only a pixel ratio, so resolutions from Exif lines
  // of the form name=value replace them.
  if (h.densityUnit == 0) {
    for (const std::string& line : tags) {
      size_t eq = line.find('=');
      std::string name = line.substr(0, eq);
      if (eq == std::string::npos || (name != "XResolution" && name != "YResolution")) continue;
      try {
        float value = static_cast<float>(ParseRationalText(line.substr(eq + 1)));
        (name == "XResolution" ? p.XResolution : p.YResolution) = value;
      } catch (const std::exception&) {
        // A resolution that is no number is ignored.
      }
    }
  }
  p.XResolution = UsableResolution(p.XResolution);
  p.YResolution = UsableResolution(p.YResolution);
  return true;
}

void TJPGImage::LoadFromBuffer(const uint8_t* buffer, int page, uint64_t size) {
  // Sets size, resolutions and orientation, which the code below leaves alone. It must come first,
  // as the file's colour values are then replaced with those of the decoded pixels.
  ReadInfoFromBuffer(buffer, page, size);
  TJPEGErrorManager err;
  TJPEGDecodeOutput out;
  if (!RunDecompress(err, buffer, size, true, out)) throw EJPGError(err.message);
  TImageProperties& p = Properties;
  switch (p.ColorKind) {
    case ckGray: break;
    case ckCMYK:
    case ckYCCK:
      p.ColorKind = ckCMYK;
      p.InvertedCMYK = out.header.adobe ? 1 : 0;
      break;
    // libjpeg has converted the pixels: a ckYCbCr file is now ckRGB with 3 samples and 24 bits.
    default: p.ColorKind = ckRGB; break;
  }
  p.SamplesPerPixel = static_cast<uint8_t>(out.outputComponents);
  p.BitsPerSample = 8;
  p.BitsPerPixel = static_cast<uint8_t>(8 * out.outputComponents);
  Pixels = std::move(out.pixels);
  Alpha.clear();
  TBytes profile = JoinICCChunks(out.markers);
  p.ICCProfileLength = static_cast<int32_t>(profile.size());
  p.ICCProfile = std::move(profile);
}

void TJPGImage::LoadFromFilePage(const std::string& fileName, int page) {
  TBaseImage::LoadFromFilePage(fileName, page);
  // Inverts the values and clears the flag together, so that they are not inverted twice. After
  // LoadFromBuffer alone the values are still as stored and the flag is still set.
  if (Properties.ColorKind == ckCMYK && Properties.InvertedCMYK) {
    for (auto& b : Pixels) b = static_cast<uint8_t>(~b);
    Properties.InvertedCMYK = 0;
  }
}

void TJPGImage::Assign(const TBaseImage& source) {
  if (&source == this) return;
  Pixels = source.Pixels;
  Properties = source.Properties;
  Palette = source.Palette;
  Alpha.clear();
  HasTransparentColor = false;
  TransparentColor = 0;
  TImageProperties& p = Properties;
  const TCMSRecord plain{false, {}, {}, {}};
  if (p.Flags & pfMinIsWhite) {
    // Inverting whole bytes works for packed pixels too: at 1 bit per pixel, 0xF0 becomes 0x0F.
    for (auto& b : Pixels) b = static_cast<uint8_t>(~b);
    p.Flags &= static_cast<uint16_t>(~pfMinIsWhite);
  }
  if (p.HasAlpha && p.ColorKind == ckGray && p.BitsPerSample == 8 && Pixels.size() == source.Alpha.size()) {
    for (size_t i = 0; i < Pixels.size(); ++i)
      Pixels[i] = static_cast<uint8_t>(255 - ((Pixels[i] + source.Alpha[i]) / 2));
  }
  if (p.ColorKind == ckGrayAlpha) p.ColorKind = ckGray;
  if (p.ColorKind == ckRGBAlpha) p.ColorKind = ckRGB;
  switch (p.ColorKind) {
    case ckPalette:
      ExpandPaletteToRGB(*this);
      // The swap gives the blue-first order that SaveToFile declares as JCS_EXT_BGR.
      SwapRedBlueBuffer(Pixels, p.Width, p.Height);
      break;
    case ckGray:
      if (p.BitsPerSample < 8 || p.BitsPerSample == 16)
        Pixels = ExpandGrayTo8Bit(Pixels, p.Width, p.Height, p.BitsPerPixel);
      // Set after the expansion, which needs the old BitsPerPixel.
      p.BitsPerSample = p.BitsPerPixel = 8;
      p.SamplesPerPixel = 1;
      break;
    case ckRGB:
      if (p.BitsPerSample == 16) {
        Pixels = RGB16ToRGB8(Pixels, p.Width, p.Height, plain);
        p.BitsPerSample = 8;
        p.BitsPerPixel = 24;
      }
      break;
    case ckCMYK:
      if (p.BitsPerSample == 16)
        Pixels = (source.Properties.Flags & pfMSBFillOrder) ? CMYK16ToCMYK8Swapped(Pixels, p.Width, p.Height, plain)
                                                           : CMYK16ToCMYK8(Pixels, p.Width, p.Height, plain);
      p.BitsPerSample = 8;
      p.BitsPerPixel = 32;
      for (auto& b : Pixels) b = static_cast<uint8_t>(~b);
      break;
    default: break;
  }
}

void TJPGImage::SaveToFile(const std::string& fileName, uint16_t) {
  const std::string name = fileName.find('.') == std::string::npos ? fileName + ".jpg" : fileName;
  const TImageProperties& p = Properties;
  TJPEGEncodeInput in;
  switch (p.ColorKind) {
    case ckGray: in.colorSpace = JCS_GRAYSCALE; in.components = 1; break;
    case ckRGB: in.colorSpace = JCS_EXT_BGR; in.components = 3; break;
    case ckCMYK: in.colorSpace = JCS_CMYK; in.components = 4; break;
    default: RaiseRasterError("TJPGImage.SaveToFile", "This colour kind cannot be written as JPEG");
  }
  if (p.BitsPerSample != 8 || p.SamplesPerPixel != in.components)
    RaiseRasterError("TJPGImage.SaveToFile", "Only 8-bit samples can be written as JPEG");
  CheckImageSize("TJPGImage.SaveToFile", p.Width, p.Height);
  in.width = uint32_t(p.Width);
  in.height = uint32_t(p.Height);
  in.rowBytes = size_t(p.Width) * size_t(in.components);
  // RunCompress reads rowBytes * height bytes without a check of its own.
  if (Pixels.size() < in.rowBytes * in.height) RaiseRasterError("TJPGImage.SaveToFile", "The image's pixels are incomplete");
  in.pixels = Pixels.data();
  in.quality = (p.Quality == 0 || p.Quality > 100) ? 75 : p.Quality;
  // The JFIF density fields hold 16 bits, so 70000 is stored as 65535 and a negative value as 0.
  auto density = [](float r) { return unsigned(std::clamp(std::lround(r), 0L, 65535L)); };
  in.xDensity = density(p.XResolution);
  in.yDensity = density(p.YResolution);
  if (p.ICCProfileLength > 0 && size_t(p.ICCProfileLength) <= p.ICCProfile.size()) {
    // Chunk number and count are one byte each, which allows 255 chunks at most.
    if (size_t(p.ICCProfileLength) <= kICCChunkSize * 255) {
      in.icc = p.ICCProfile.data();
      in.iccLength = size_t(p.ICCProfileLength);
    } else {
      platform::log::Line("TJPGImage.SaveToFile The ICC profile is too large for a JPEG file and is left out");
    }
  }
  // A throw before Commit leaves the temporary file uncommitted, so a failed write is not put in
  // place under name.
  platform::fs::AtomicFile out(name, ImageFileOptions());
  std::string error;
  if (!out.Open(&error)) RaiseRasterError("TJPGImage.SaveToFile", error);
  // The stream gets a descriptor of its own; out keeps the temporary file.
  const int fd = ::dup(out.Descriptor());
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file) {
    if (fd >= 0) ::close(fd);
    RaiseRasterError("TJPGImage.SaveToFile", "Cannot create " + name);
  }
  TJPEGErrorManager err;
  bool ok = RunCompress(err, file, in);
  // Closed before either error is raised, so the stream is not leaked, and before Commit, because
  // fclose writes out what is still buffered.
  bool closed = std::fclose(file) == 0;
  if (!ok) throw EJPGError(err.message);
  if (!closed) RaiseRasterError("TJPGImage.SaveToFile", "Cannot write " + name);
  if (!out.Commit(&error)) RaiseRasterError("TJPGImage.SaveToFile", error);
}

}  // namespace pdfraster
