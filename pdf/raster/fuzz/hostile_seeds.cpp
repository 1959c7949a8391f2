// Writes the hostile image shapes of the tests as seed files for the image
// fuzzers: <folder>/<format>/<name>.
#include <filesystem>
#include <cstdio>

#include "pdf/raster/tests/HostileShapes.h"

// Makes one folder per image format, files each generated shape into its folder by file extension,
// then adds one bitmap and two TIFF files directly. The work folder is scratch space for the
// generator and is deleted at the end.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: hostile_seeds <folder>\n", stderr);
    return 1;
  }
  namespace fs = std::filesystem;
  const std::string root = argv[1];
  fs::create_directories(root + "/work");
  for (const char* format : {"bmp", "gif", "jpeg", "png", "tiff"}) fs::create_directories(root + "/" + format);
  auto folderOf = [](const std::string& name) {
    // The extension keeps its dot, so .bmp becomes bmp through substr(1); a name without an
    // extension would make substr throw.
    const std::string ext = fs::path(name).extension().string();
    return ext == ".jpg" ? "jpeg" : ext == ".tif" ? "tiff" : ext.substr(1);
  };
  for (const auto& shape : hostileshapes::WriteRefusedShapes(root + "/work"))
    hostileshapes::WriteFileBytes(root + "/" + folderOf(shape.name) + "/" + shape.name, shape.data);
  hostileshapes::WriteFileBytes(root + "/bmp/rle.bmp", hostileshapes::BMPDeclaring(8000, 8000, 8, 1));
  hostileshapes::WriteTIFFPages(root + "/tiff/loop.tif", 3, true);
  hostileshapes::WriteTIFFPages(root + "/tiff/pages.tif", 40);
  fs::remove_all(root + "/work");
  return 0;
}
