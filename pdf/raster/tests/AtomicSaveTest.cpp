// Image saves that fail half-way (the file system refuses more bytes, as a
// full disk does) keep the file they were to replace and leave no temporary
// file; a replaced file keeps its mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/tests/raster_test_support.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace pdfraster;

// Noise compresses badly, so every format writes well past the limit.
std::unique_ptr<TBaseImage> Noise() {
  auto image = rastertest::MakeImage(ckRGB, 8, 3, 300, 300);
  std::mt19937 random(7);
  for (auto& b : image->Pixels) b = uint8_t(random());
  return image;
}

TEST(AtomicImageSave, HalfWrittenSaveKeepsTheOldFileAndNoTemporary) {
  tessatest::TempFolder folder("atomicsave");
  const char* kinds[] = {"tif", "jpg", "png", "bmp", "gif", "pcx"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string target = folder / (std::string("picture.") + kind);
    tessatest::WriteWholeFile(target, "old");
    ::chmod(target.c_str(), 0640);
    auto image = Noise();
    {
      tessatest::ScopedFileSizeLimit limit(4096);
      EXPECT_THROW(SaveImageToFile(*image, target, kind, "lzw", rastertest::CmsOff()), std::exception);
    }
    EXPECT_EQ(tessatest::ReadWholeFile(target), "old");
    EXPECT_EQ(tessatest::FolderEntries(folder.path()), std::vector<std::string>{"picture." + std::string(kind)});
    // Without the limit the same save replaces the file and keeps its mode.
    SaveImageToFile(*image, target, kind, "lzw", rastertest::CmsOff());
    EXPECT_GT(tessatest::ReadWholeFile(target).size(), 4096u);
    EXPECT_EQ(tessatest::ModeOf(target), 0640u);
    std::remove(target.c_str());
  }
}

}  // namespace
