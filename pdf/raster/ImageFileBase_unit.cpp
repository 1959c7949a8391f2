/*
 * Recognises an image file by its first bytes, with the name's extension as the fallback, and
 * gives the image writers a common way to put data on disk and to take over a source picture. The
 * functions share no state and can be called in any order.
 */
#include "pdf/raster/ImageFileBase_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include "pdf/raster/ColorConversion_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdfraster {

namespace {

// A dot ahead of the last separator belongs to a directory, so "scans.v2/page" has no extension.
std::string ExtensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t sep = name.find_last_of("/\\:");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  return platform::text::LowerCase(name.substr(dot + 1));
}

}  // namespace

std::string DetectImageFileType(const std::string& fileName) {
  std::string ext = ExtensionOf(fileName);
  int fd = platform::fs::OpenRegularFile(fileName);
  if (fd >= 0) {
    uint8_t b[14];
    ssize_t n = ::read(fd, b, sizeof b);
    ::close(fd);
    // A failed read returns -1 and ends here too, giving the empty kind rather than the extension.
    if (n < 14) return {};
    if (b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "png";
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return "gif";
    if (b[0] == 'B' && b[1] == 'M') return "bmp";
    if (b[0] == 0xFF && b[1] == 0xD8) return "jpg";
    // These marks do not tell mdi from tif, so here the extension decides.
    if ((b[0] == 'M' && b[1] == 'M') || (b[0] == 'I' && b[1] == 'I') || (b[0] == 'E' && b[1] == 'P'))
      return ext == "mdi" ? "mdi" : "tif";
  }
  // Reached when the file cannot be opened, such as one not yet written, and when no signature
  // matched.
  if (ext == "jpeg") return "jpg";
  if (ext == "tiff") return "tif";
  if (ext == "wmf") return "emf";
  return ext;
}

platform::fs::WriteOptions ImageFileOptions() {
  platform::fs::WriteOptions options;
  options.newFileMode = 0666;
  return options;
}

void WriteImageFileAtomic(const std::string& fileName, std::string_view data) {
  std::string error;
  if (!platform::fs::WriteFileAtomic(fileName, data, ImageFileOptions(), &error))
    RaiseRasterError("SaveToFile", error);
}

std::string WithDefaultExtension(const std::string& fileName, std::string_view ext) {
  return fileName.find('.') == std::string::npos ? fileName + std::string(ext) : fileName;
}

void AssignForRGBWriter(TBaseImage& target, const TBaseImage& source, const TCMSRecord& cms) {
  if (&source == &target) return;
  target.Pixels = source.Pixels;
  target.Alpha = source.Alpha;
  target.Properties = source.Properties;
  target.HasTransparentColor = source.HasTransparentColor;
  target.TransparentColor = source.TransparentColor;
  target.Palette = source.Palette;
  TImageProperties& p = target.Properties;
  if (p.Flags & pfMinIsWhite) {
    // The complement inverts samples of any depth, packed bits included.
    for (auto& v : target.Pixels) v = uint8_t(~v);
    p.Flags &= uint16_t(~pfMinIsWhite);
  }
  if (p.ColorKind == ckCMYK) {
    // Colour management is switched off in a copy, so the caller's settings stay as they were.
    TCMSRecord off = cms;
    off.UseColorManagement = false;
    target.Pixels = p.BitsPerSample == 16 ? CMYK16ToBGR16(source.Pixels, p.Width, p.Height, off)
                                          : CMYKToBGR(source.Pixels, p.Width, p.Height, off);
    p.ColorKind = ckRGB;
    p.SamplesPerPixel = 3;
    p.BitsPerPixel = uint8_t(3 * p.BitsPerSample);
  }
}

}  // namespace pdfraster
