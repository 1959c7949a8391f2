#include "pdf/raster/Metafile_unit.h"

#include <cstring>

#include "pdf/raster/ImageTools_unit.h"
#include "platform/fs.h"

namespace pdfraster {

namespace {

// The player refuses pictures larger than this on a side.
constexpr int kMaxPictureSide = 20000;

[[noreturn]] void Unreadable() { RaiseRasterError("LoadMetafilePicture", "The metafile's picture cannot be read"); }

// The number at At of a PPM header, skipping the white space before it.
int HeaderNumber(const std::string& d, size_t& at) {
  while (at < d.size() && (d[at] == ' ' || d[at] == '\n' || d[at] == '\r' || d[at] == '\t')) ++at;
  int64_t v = 0;
  const size_t from = at;
  while (at < d.size() && d[at] >= '0' && d[at] <= '9' && v <= kMaxPictureSide) v = v * 10 + (d[at++] - '0');
  if (at == from || v > kMaxPictureSide) Unreadable();
  return int(v);
}

}  // namespace

// The metafile is played by a helper program, so that the SVG and drawing
// libraries it needs are loaded only by a run that meets a metafile.
void LoadMetafilePicture(const std::string& fileName, TBaseImage& image) {
  TToolWorkFiles work("", ".ppm");
  RunImageTool({EnsureImageTool(kMetafileToolName), fileName, work.Output}, work.Output, "LoadMetafilePicture");
  const size_t maxSize = size_t(kMaxPictureSide) * kMaxPictureSide * 3 + 64;
  std::string error;
  const auto ppm = platform::fs::ReadFile(work.Output, maxSize, &error);
  if (!ppm) RaiseRasterError("LoadMetafilePicture", "Cannot read the played picture: " + error);
  const std::string& d = *ppm;
  if (d.compare(0, 2, "P6") != 0) Unreadable();
  size_t at = 2;
  const int w = HeaderNumber(d, at), h = HeaderNumber(d, at);
  if (HeaderNumber(d, at) != 255 || w < 1 || h < 1) Unreadable();
  ++at;  // the one white-space byte before the samples
  const size_t bytes = size_t(w) * 3 * size_t(h);
  if (d.size() - std::min(at, d.size()) < bytes) Unreadable();
  TImageProperties& p = image.Properties;
  p.Width = w, p.Height = h;
  p.ColorKind = ckRGB;
  p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.BitsPerPixel = 24;
  p.XResolution = p.YResolution = 72;
  p.Compression = icUnknown;
  p.PageCount = 1;
  // The image holds blue-green-red rows; the PPM red-green-blue ones.
  image.Pixels.resize(bytes);
  const char* src = d.data() + at;
  uint8_t* dst = image.Pixels.data();
  for (size_t i = 0; i < bytes; i += 3) {
    dst[i] = uint8_t(src[i + 2]);
    dst[i + 1] = uint8_t(src[i + 1]);
    dst[i + 2] = uint8_t(src[i]);
  }
}

}  // namespace pdfraster
