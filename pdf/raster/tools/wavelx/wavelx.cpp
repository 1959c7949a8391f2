// wavelx: the toolkit's JPEG 2000 tool.
//
//   wavelx.lib c -Qual <1..100> -i <in.tif> -o <out>
//       encodes the first page of a TIFF as a JP2 file. Quality 100 is
//       lossless (reversible wavelet); below that the irreversible wavelet
//       is used with a compression ratio that doubles every ten points the
//       quality drops (quality 90 halves the size, quality 57 about 1:20).
//   wavelx.lib d -i <in> -o <out.tif>
//       decodes JPEG 2000 data (a JP2 file or a bare codestream, as a PDF's
//       JPXDecode stream holds it) into a TIFF: one colour component gives
//       gray, three RGB, four CMYK (or RGB when the file declares an RGB
//       space and the fourth is alpha); samples of up to 8 bits become 8-bit
//       samples, deeper ones 16-bit samples.
//
// Exit code 0 on success, 1 on a failure (message on stderr), 2 on a wrong
// command line.
#include <openjpeg.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "pdf/raster/tools/ToolOptions.h"
#include "platform/fs.h"

namespace {

using pdfraster::TBytes;

// This limit of 256 MiB is passed to the read in Decode only; Encode loads its TIFF through
// TTIFFImage and does not consult it.
constexpr size_t kMaxInputSize = size_t(256) << 20;
// Every component plane of a decoded image is held as 32-bit values.
constexpr uint64_t kMaxComponentBytes = uint64_t(2) << 30;

// Every failure below Encode and Decode that goes through here unwinds to main, which prints the
// message and returns 1. Unwinding also runs TCodec's destructor, so callers need no cleanup of
// their own before failing.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// Swallows the library's information and warning messages, so that they do not mix with the one
// message main prints.
void Quiet(const char*, void*) {}

// Keeps only the first error the library reports, since later ones tend to be consequences of it.
// Trailing line ends are cut because Raise puts the text at the end of a message that main ends
// with its own newline.
void KeepError(const char* message, void* client) {
  auto* text = static_cast<std::string*>(client);
  if (text->empty()) {
    *text = message;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  }
}

// Owns the library objects of one encode or decode run. The pointers start null and are filled in
// one by one, so the destructor releases just what was created before a failure.
struct TCodec {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  std::string error;
  ~TCodec() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
  // Needs codec to be set already, and must run before the setup calls if their errors are to be
  // caught. The library keeps the address of error, so the object must stay where it is while the
  // codec lives.
  void Handlers() {
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, KeepError, &error);
  }
  // For failures of library calls: adds the kept library message after a colon, or leaves the text
  // alone when the library reported nothing.
  [[noreturn]] void Raise(const std::string& what) const { Fail(what + (error.empty() ? "" : ": " + error)); }
};

// ---- memory streams ---------------------------------------------------------------------------

struct TBuffer {
  TBytes data;
  // Shared by the four callbacks below as the one read and write position. It may stand beyond the
  // end of data after a skip or a seek.
  size_t position = 0;
};

// Copies what is left, up to size. At the end it must return -1 in the unsigned type, which is how
// OpenJPEG recognises the end of a stream; a 0 would not say so.
OPJ_SIZE_T BufferRead(void* dst, OPJ_SIZE_T size, void* user) {
  auto* b = static_cast<TBuffer*>(user);
  if (b->position >= b->data.size()) return OPJ_SIZE_T(-1);
  size_t n = std::min<size_t>(size, b->data.size() - b->position);
  std::memcpy(dst, b->data.data() + b->position, n);
  b->position += n;
  return n;
}

OPJ_SIZE_T BufferWrite(void* src, OPJ_SIZE_T size, void* user) {
  auto* b = static_cast<TBuffer*>(user);
  // Grows the data only when the write passes its end. After a seek back, the encoder therefore
  // overwrites earlier bytes, such as a length it fills in afterwards, without losing what
  // follows.
  if (b->position + size > b->data.size()) b->data.resize(b->position + size);
  std::memcpy(b->data.data() + b->position, src, size);
  b->position += size;
  return size;
}

// Moves relative to the current position and returns the count moved, or -1 when that would lead
// before the start. Going past the end is accepted here; the next read then reports the end.
OPJ_OFF_T BufferSkip(OPJ_OFF_T count, void* user) {
  auto* b = static_cast<TBuffer*>(user);
  int64_t target = int64_t(b->position) + count;
  if (target < 0) return -1;
  b->position = size_t(target);
  return count;
}

// Moves to an absolute offset, unlike BufferSkip, and reports success as a boolean.
OPJ_BOOL BufferSeek(OPJ_OFF_T offset, void* user) {
  auto* b = static_cast<TBuffer*>(user);
  if (offset < 0) return OPJ_FALSE;
  b->position = size_t(offset);
  return OPJ_TRUE;
}

// The stream borrows the buffer: no release function is registered, so the caller owns it and must
// keep it in place while the stream is in use. The caller also has to destroy the stream, which
// TCodec does.
opj_stream_t* MemoryStream(TBuffer& buffer, bool input) {
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) Fail("cannot create a stream");
  opj_stream_set_user_data(s, &buffer, nullptr);
  if (input) {
    // The library cannot ask a callback for the total size; it needs this length to know how many
    // bytes remain.
    opj_stream_set_user_data_length(s, buffer.data.size());
    opj_stream_set_read_function(s, BufferRead);
  } else {
    opj_stream_set_write_function(s, BufferWrite);
  }
  opj_stream_set_skip_function(s, BufferSkip);
  opj_stream_set_seek_function(s, BufferSeek);
  return s;
}

// ---- encoding -----------------------------------------------------------------------------------

struct TPlanes {
  // One entry per component, each with width * height samples, row after row without padding.
  // Values are unsigned and lie within precision bits.
  std::vector<std::vector<int32_t>> planes;
  int precision = 8;
  OPJ_COLOR_SPACE space = OPJ_CLRSPC_GRAY;
};

// The page's samples as one plane per colour component, in the file's
// component order (gray; red, green, blue; cyan, magenta, yellow, black).
TPlanes ComponentPlanes(const pdfraster::TTIFFImage& image) {
  const auto& p = image.Properties;
  const size_t w = size_t(p.Width), h = size_t(p.Height), n = w * h;
  const size_t bpl = image.BytesPerLine();
  // The loops below index the pixels without further checks and rely on this test for all rows
  // being present.
  if (image.Pixels.size() < bpl * h) Fail("the image's pixels are incomplete");
  TPlanes out;
  // Joins two bytes into one sample: 0x12 0x34 gives 0x1234 with the high byte first and 0x3412
  // otherwise. Gray is read the first way, RGB and CMYK the second.
  auto sample16 = [&](size_t offset, bool bigEndian) {
    const uint8_t* s = image.Pixels.data() + offset;
    return bigEndian ? int32_t(s[0] << 8 | s[1]) : int32_t(s[1] << 8 | s[0]);
  };
  switch (p.ColorKind) {
    case pdfraster::ckGray: {
      out.planes.assign(1, std::vector<int32_t>(n));
      TBytes eight;
      const bool deep = p.BitsPerSample == 16;
      // Depths other than 8 and 16 are first expanded to one byte per pixel. The expanded rows are
      // w bytes long, while the original rows keep their own length, hence the two values of
      // rowBytes.
      if (!deep && p.BitsPerSample != 8)
        eight = pdfraster::ExpandGrayTo8Bit(image.Pixels, p.Width, p.Height, p.BitsPerPixel);
      const TBytes& src = (deep || p.BitsPerSample == 8) ? image.Pixels : eight;
      const size_t rowBytes = (deep || p.BitsPerSample == 8) ? bpl : w;
      out.precision = deep ? 16 : 8;
      const int32_t top = deep ? 65535 : 255;
      // Where the smallest value means white, samples are mirrored, because the encoded gray has 0
      // as black: an 8-bit 10 becomes 245.
      const bool invert = p.Flags & pdfraster::pfMinIsWhite;
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          int32_t v = deep ? sample16(y * rowBytes + 2 * x, true) : src[y * rowBytes + x];
          out.planes[0][y * w + x] = invert ? top - v : v;
        }
      break;
    }
    case pdfraster::ckPalette: {
      // An empty palette must be refused here, as size() - 1 below would wrap round to a huge
      // index.
      if (image.Palette.empty()) Fail("the palette image has no palette");
      TBytes index = p.BitsPerSample == 8
                         ? image.Pixels
                         : pdfraster::UnpackSamplesToBytes(image.Pixels, p.Width, p.Height, p.BitsPerSample);
      const size_t rowBytes = p.BitsPerSample == 8 ? bpl : w;
      out.planes.assign(3, std::vector<int32_t>(n));
      out.space = OPJ_CLRSPC_SRGB;
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          // An index beyond the palette takes its last entry: with 16 colours, index 200 reads
          // entry 15.
          size_t i = std::min<size_t>(index[y * rowBytes + x], image.Palette.size() - 1);
          const auto& e = image.Palette[i];
          out.planes[0][y * w + x] = e.Red;
          out.planes[1][y * w + x] = e.Green;
          out.planes[2][y * w + x] = e.Blue;
        }
      break;
    }
    case pdfraster::ckRGB:
    case pdfraster::ckRGBAlpha: {
      // Held blue, green, red; 16-bit samples low byte first.
      if (p.BitsPerSample != 8 && p.BitsPerSample != 16) Fail("unsupported RGB sample size");
      const bool deep = p.BitsPerSample == 16;
      out.precision = p.BitsPerSample;
      out.space = OPJ_CLRSPC_SRGB;
      out.planes.assign(3, std::vector<int32_t>(n));
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
          for (size_t c = 0; c < 3; ++c) {
            // Pixels are three samples apart. For x = 2 in 8 bits, bytes 6, 7 and 8 are blue,
            // green and red, and 2 - c sends them to planes 2, 1 and 0.
            size_t at = y * bpl + (deep ? 6 * x + 2 * c : 3 * x + c);
            out.planes[2 - c][y * w + x] = deep ? sample16(at, false) : image.Pixels[at];
          }
      break;
    }
    case pdfraster::ckCMYK: {
      if (p.BitsPerSample != 8 && p.BitsPerSample != 16) Fail("unsupported CMYK sample size");
      const bool deep = p.BitsPerSample == 16;
      out.precision = p.BitsPerSample;
      out.space = OPJ_CLRSPC_CMYK;
      out.planes.assign(4, std::vector<int32_t>(n));
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
          for (size_t c = 0; c < 4; ++c) {
            // CMYK samples already stand in plane order, so c is used unchanged. A 16-bit pixel
            // takes 8 bytes: x = 1, c = 2 starts at byte 12 of the row.
            size_t at = y * bpl + (deep ? 8 * x + 2 * c : 4 * x + c);
            out.planes[c][y * w + x] = deep ? sample16(at, false) : image.Pixels[at];
          }
      break;
    }
    default: Fail("the image's colour kind cannot be encoded");
  }
  return out;
}

// Turns the page into planes, hands them to the library as an image and encodes into memory. The
// output file is written only after the encoder has finished, so a failed encoding leaves an
// existing file alone.
int Encode(int quality, const std::string& input, const std::string& output) {
  pdfraster::TTIFFImage source;
  source.LoadFromFilePage(input, 0);
  const auto& p = source.Properties;
  pdfraster::CheckImageSize("wavelx", p.Width, p.Height);
  TPlanes planes = ComponentPlanes(source);
  const uint32_t w = uint32_t(p.Width), h = uint32_t(p.Height);
  const uint32_t count = uint32_t(planes.planes.size());

  std::vector<opj_image_cmptparm_t> parms(count);
  for (auto& c : parms) {
    c = {};
    // A step of 1 both ways gives each component the full w x h samples, which the copy of the
    // planes below depends on.
    c.dx = c.dy = 1;
    c.w = w;
    c.h = h;
    c.prec = uint32_t(planes.precision);
    c.sgnd = 0;
  }
  TCodec job;
  job.image = opj_image_create(count, parms.data(), planes.space);
  if (!job.image) Fail("cannot create the image");
  // The image area has to be set by hand to match the component sizes; opj_image_create takes it
  // from no parameter.
  job.image->x0 = job.image->y0 = 0;
  job.image->x1 = w;
  job.image->y1 = h;
  for (uint32_t c = 0; c < count; ++c)
    std::copy(planes.planes[c].begin(), planes.planes[c].end(), job.image->comps[c].data);
  // The library's image now has its own copy, so the planes are released before the encoder takes
  // its memory.
  planes = {};

  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  // Makes the encoder aim for the compression ratio in tcp_rates, of which the single layer uses
  // the first entry.
  cp.cp_disto_alloc = 1;
  if (quality >= 100) {
    cp.irreversible = 0;
    cp.tcp_rates[0] = 0;  // every bit kept
  } else {
    cp.irreversible = 1;
    // Ratio by quality: 90 gives 2, 80 gives 4, 57 gives 2 to the power 4.3, about 19.7.
    cp.tcp_rates[0] = float(std::pow(2.0, (100 - quality) / 10.0));
  }
  // The colour transform works on three components, so it is on for RGB and off for gray and CMYK.
  cp.tcp_mct = count == 3 ? 1 : 0;
  // A small picture cannot carry the default number of wavelet levels.
  while (cp.numresolution > 1 && (1u << (cp.numresolution - 1)) > std::min(w, h)) --cp.numresolution;

  job.codec = opj_create_compress(OPJ_CODEC_JP2);
  if (!job.codec) Fail("cannot create the encoder");
  job.Handlers();
  if (!opj_setup_encoder(job.codec, &cp, job.image)) job.Raise("cannot set up the encoder");
  TBuffer buffer;
  job.stream = MemoryStream(buffer, false);
  // The three steps must run in this order; the first to fail stops the chain, and its message is
  // the one reported.
  if (!opj_start_compress(job.codec, job.image, job.stream) || !opj_encode(job.codec, job.stream) ||
      !opj_end_compress(job.codec, job.stream))
    job.Raise("the encoding failed");
  buffer.data.resize(buffer.position);

  std::string error;
  if (!platform::fs::WriteFileAtomic(
          output, std::string_view(reinterpret_cast<const char*>(buffer.data.data()), buffer.data.size()), {},
          &error))
    Fail("cannot write " + output + ": " + error);
  return 0;
}

// ---- decoding -----------------------------------------------------------------------------------

int32_t Scaled(int32_t v, const opj_image_comp_t& comp, int32_t top) {
  // Keeps the shifts below within what the integer types can hold, whatever precision the file
  // states.
  const int prec = int(std::clamp<uint32_t>(comp.prec, 1, 31));
  if (comp.sgnd) v += int32_t(1) << (prec - 1);
  const int64_t max = (int64_t(1) << prec) - 1;
  int64_t clamped = std::clamp<int64_t>(v, 0, max);
  // Scales with rounding, in 64 bits because the product can exceed 32. A 4-bit 7 becomes (7 * 255
  // + 7) / 15 = 119; a 12-bit 2048 becomes 32776 of 65535.
  return max == top ? int32_t(clamped) : int32_t((clamped * top + max / 2) / max);
}

// Rounds before clamping, so 260.7 gives 255 and -3.2 gives 0.
uint8_t Clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

int Decode(const std::string& input, const std::string& output) {
  std::string error;
  auto file = platform::fs::ReadFile(input, kMaxInputSize, &error);
  if (!file) Fail("cannot read " + input + ": " + error);
  TBuffer buffer;
  buffer.data.assign(file->begin(), file->end());
  // The bytes are in the buffer now; dropping the file's copy avoids holding the input twice
  // during decoding.
  file.reset();
  static const uint8_t kJP2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
  static const uint8_t kJ2K[] = {0xFF, 0x4F, 0xFF, 0x51};
  OPJ_CODEC_FORMAT format;
  // The format follows from the leading bytes, not from the file name. The size is tested first so
  // that short input is never compared beyond its end.
  if (buffer.data.size() >= 8 && std::memcmp(buffer.data.data(), kJP2, 8) == 0) format = OPJ_CODEC_JP2;
  else if (buffer.data.size() >= 4 && std::memcmp(buffer.data.data(), kJ2K, 4) == 0) format = OPJ_CODEC_J2K;
  else Fail("the data is no JPEG 2000 image");

  TCodec job;
  job.codec = opj_create_decompress(format);
  if (!job.codec) Fail("cannot create the decoder");
  job.Handlers();
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  if (!opj_setup_decoder(job.codec, &dp)) job.Raise("cannot set up the decoder");
  job.stream = MemoryStream(buffer, true);
  if (!opj_read_header(job.stream, job.codec, &job.image) || !job.image) job.Raise("the header cannot be read");

  // Sizes come from the file: checked before any sample is decoded.
  opj_image_t* img = job.image;
  const uint32_t count = img->numcomps;
  if (count < 1 || count > 4) Fail("unsupported number of colour components");
  const uint64_t width = uint64_t(img->x1) - img->x0, height = uint64_t(img->y1) - img->y0;
  if (img->x1 <= img->x0 || img->y1 <= img->y0) Fail("the image is empty");
  pdfraster::CheckImageSize("wavelx", int64_t(width), int64_t(height));
  // Four components take 16 bytes per pixel, so they may have up to 134217728 pixels, a single one
  // four times as many.
  if (width * height * count * 4 > kMaxComponentBytes) Fail("the image exceeds the memory limit");
  if (!opj_decode(job.codec, job.stream, img) || !opj_end_decompress(job.codec, job.stream))
    job.Raise("the decoding failed");

  // The output takes the size of the first component's own grid, which may be smaller than the
  // image area when that component is subsampled. Hence the second size check.
  const opj_image_comp_t& first = img->comps[0];
  const uint32_t w = first.w, h = first.h;
  pdfraster::CheckImageSize("wavelx", w, h);
  for (uint32_t c = 0; c < count; ++c)
    if (!img->comps[c].data || img->comps[c].w == 0 || img->comps[c].h == 0) Fail("a component holds no samples");

  const bool rgbSpace = img->color_space == OPJ_CLRSPC_SRGB || img->color_space == OPJ_CLRSPC_SYCC ||
                        img->color_space == OPJ_CLRSPC_EYCC;
  // With two components only the first is kept, as gray. Four stay four unless the file declares
  // one of the colour spaces above; then the fourth is dropped.
  const uint32_t colours = count <= 2 ? 1 : (count == 4 && !rgbSpace) ? 4 : 3;
  uint32_t precision = 0;
  // Only the components that are kept decide the depth: a deeper dropped one does not force 16-bit
  // output.
  for (uint32_t c = 0; c < colours; ++c) precision = std::max(precision, img->comps[c].prec);
  const bool deep = precision > 8;
  const int32_t top = deep ? 65535 : 255;

  // Component c's sample under pixel (x, y) of the first component's grid
  // (subsampled components are stretched).
  auto sample = [&](uint32_t c, uint32_t x, uint32_t y) {
    const opj_image_comp_t& comp = img->comps[c];
    // Since x < w, the result stays below comp.w. With w = 5 and a component 3 wide, x = 4 reads
    // column 4 * 3 / 5 = 2.
    uint32_t cx = uint32_t(uint64_t(x) * comp.w / w), cy = uint32_t(uint64_t(y) * comp.h / h);
    return Scaled(comp.data[size_t(cy) * comp.w + cx], comp, top);
  };

  pdfraster::TTIFFImage image;
  auto& p = image.Properties;
  p.Width = int32_t(w);
  p.Height = int32_t(h);
  // A fixed value; no resolution is taken from the decoded data.
  p.XResolution = p.YResolution = 72;
  p.BitsPerSample = deep ? 16 : 8;
  p.SamplesPerPixel = uint8_t(colours);
  p.BitsPerPixel = uint8_t(p.BitsPerSample * colours);
  p.ColorKind = colours == 1 ? pdfraster::ckGray : colours == 3 ? pdfraster::ckRGB : pdfraster::ckCMYK;
  if (colours == 1) p.Flags = pdfraster::pfMinIsBlack;
  // Takes no arguments, so the size, depth and colour kind must be set before this call; the row
  // length is read after it.
  image.AllocatePixels();
  const size_t bpl = image.BytesPerLine();
  const bool ycc = colours == 3 && img->color_space == OPJ_CLRSPC_SYCC && !deep;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = image.Pixels.data() + size_t(y) * bpl;
    for (uint32_t x = 0; x < w; ++x) {
      int32_t v[4] = {};
      for (uint32_t c = 0; c < colours; ++c) v[c] = sample(c, x, y);
      // Samples are already scaled to 0 to 255 here, so the colour differences centre on 128. Y
      // 100, Cb 128, Cr 228 gives red 240, green 29, blue 100.
      if (ycc) {
        double yy = v[0], cb = v[1] - 128.0, cr = v[2] - 128.0;
        v[0] = Clamp8(yy + 1.402 * cr);
        v[1] = Clamp8(yy - 0.344136 * cb - 0.714136 * cr);
        v[2] = Clamp8(yy + 1.772 * cb);
      }
      for (uint32_t c = 0; c < colours; ++c) {
        // The model holds colour blue, green, red; deep gray high byte
        // first, other deep samples low byte first.
        uint32_t slot = colours == 3 ? 2 - c : c;
        if (!deep) {
          row[size_t(x) * colours + slot] = uint8_t(v[c]);
        } else {
          // For 16-bit RGB with x = 1, red has slot 2 and lands at byte (3 + 2) * 2 = 10, low byte
          // first, high byte at 11.
          uint8_t* s = row + (size_t(x) * colours + slot) * 2;
          const bool bigEndian = colours == 1;
          s[bigEndian ? 0 : 1] = uint8_t(v[c] >> 8);
          s[bigEndian ? 1 : 0] = uint8_t(v[c]);
        }
      }
    }
  }
  image.SaveToFile(output, COMPRESSION_NONE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wavelx.lib c -Qual <1..100> -i <in.tif> -o <out> | d -i <in> -o <out.tif>\n");
    return 2;
  }
  const std::string verb = argv[1];
  auto options = pdfraster::tools::ReadToolOptions(argc, argv);
  try {
    if (verb == "c" && options.count("-i") && options.count("-o")) {
      // Used when the command line gives no -Qual.
      int quality = 57;
      if (options.count("-Qual")) {
        const std::string& q = options["-Qual"];
        char* end = nullptr;
        long value = std::strtol(q.c_str(), &end, 10);
        // Empty text needs its own test, because strtol then stops at the terminating zero just as
        // after a full number. "57x" is refused by *end, and a number too large for long by the
        // upper bound.
        if (q.empty() || *end || value < 1 || value > 100) {
          std::fprintf(stderr, "wavelx: the quality must be a number from 1 to 100\n");
          return 2;
        }
        quality = int(value);
      }
      return Encode(quality, options["-i"], options["-o"]);
    }
    if (verb == "d" && options.count("-i") && options.count("-o")) return Decode(options["-i"], options["-o"]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wavelx: %s\n", e.what());
    return 1;
  }
  // Reached when neither branch above matched: another verb, or c or d without both -i and -o.
  std::fprintf(stderr, "wavelx: unknown verb or missing file names\n");
  return 2;
}
