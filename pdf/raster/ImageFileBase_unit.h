#pragma once
// What the image classes share with the file-level work above them: a
// file's kind by its first bytes, the one way an image file is written and
// the copy an RGB-only writer takes. Kept apart from ImageFiles_unit, which
// picks among the image classes, so that the classes do not depend on it.
#include <string>
#include <string_view>

#include "pdf/raster/BaseImage_unit.h"
#include "platform/fs.h"

namespace pdfraster {

// "png", "gif", "bmp", "jpg", "tif", "mdi", "emf" or the lower-case
// extension; empty for a file shorter than 14 bytes.
std::string DetectImageFileType(const std::string& fileName);

// How every image file is written: through the one atomic file of
// platform/fs (a failed save keeps an existing file and leaves no temporary
// one); a new file is 0666 masked by the umask, a replaced one keeps its mode.
platform::fs::WriteOptions ImageFileOptions();
// Writes data whole to fileName that way; raises EPDFError on failure.
void WriteImageFileAtomic(const std::string& fileName, std::string_view data);
// Copies source into target the way the PNG and PCX classes take an image:
// min-is-white samples inverted, CMYK to RGB with colour management off.
void AssignForRGBWriter(TBaseImage& target, const TBaseImage& source, const TCMSRecord& cms);

// fileName with ext (".png") appended when it has no "." at all.
std::string WithDefaultExtension(const std::string& fileName, std::string_view ext);

}  // namespace pdfraster
