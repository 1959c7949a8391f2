// Decoders facing headers that declare more than their data holds, and TIFF
// page chains that are long or run in a circle.
#include "pdf/raster/tests/HostileShapes.h"

#include <gtest/gtest.h>

#include <string>

#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/JPGImage_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "platform/ids.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace pdfraster;

class HostileShapes : public ::testing::Test {
protected:
  platform::ids::TempDir dir_{"hostile"};
  std::string F(const std::string& name) const { return dir_ / name; }
};

TEST_F(HostileShapes, DeclaredSizesBeyondTheBudgetOrTheDataFailBeforeAllocation) {
  for (const auto& shape : hostileshapes::WriteRefusedShapes(dir_.path())) {
    SCOPED_TRACE(shape.name);
    EXPECT_LT(shape.data.size(), 2000u);
    try {
      LoadImageFromFile(F(shape.name), 0);
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
      // The refusal names the size, not an allocation failure.
      const std::string text = e.what();
      EXPECT_TRUE(text.find("limit") != std::string::npos || text.find("too short") != std::string::npos ||
                  text.find("too large") != std::string::npos || text.find("truncated") != std::string::npos)
          << text;
    }
  }
}

TEST_F(HostileShapes, SparseRunLengthBitmapDecodesWithTheWorkOfItsData) {
  // Legal: runs and an end-of-picture mark leave the rest at index 0.
  hostileshapes::WriteFileBytes(F("rle.bmp"), hostileshapes::BMPDeclaring(8000, 8000, 8, 1));
  auto image = LoadImageFromFile(F("rle.bmp"), 0);
  ASSERT_EQ(image->Properties.Width, 8000);
  ASSERT_EQ(image->Properties.Height, 8000);
  // Bottom-up rows: the first run lands on the last row.
  const uint8_t* last = image->ScanLine(7999);
  EXPECT_EQ(last[0], 7);
  EXPECT_EQ(last[5], 0);
  EXPECT_EQ(image->ScanLine(7998)[4], 7);
}

TEST_F(HostileShapes, AThreadCanNarrowTheBudgetForItsOwnDecodes) {
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "100x100", "xc:blue", F("blue.jpg")}).code, 0);
  {
    TDecodedImageLimit limit(100 * 100 * 3 - 1);
    EXPECT_THROW(LoadImageFromFile(F("blue.jpg"), 0), std::exception);
    TDecodedImageLimit wider(uint64_t(1) << 40);  // a nested scope never widens
    EXPECT_THROW(LoadImageFromFile(F("blue.jpg"), 0), std::exception);
  }
  EXPECT_EQ(LoadImageFromFile(F("blue.jpg"), 0)->Properties.Width, 100);
}

TEST_F(HostileShapes, TIFFDirectoryLoopEndsThePageWalk) {
  hostileshapes::WriteTIFFPages(F("loop.tif"), 3, true);
  TTIFFImage info;
  ASSERT_TRUE(info.ReadInfoFromFile(F("loop.tif"), 2));
  EXPECT_EQ(info.Properties.PageCount, 3);
  TTIFFImage all;
  all.LoadFromFile(F("loop.tif"));
  ASSERT_EQ(all.GetPageCount(), 3);
  for (int page = 1; page <= 3; ++page) EXPECT_EQ(all.GetPage(page)->Pixels.at(0), page - 1) << page;
  TTIFFImage one;
  one.LoadFromFilePage(F("loop.tif"), 2);
  EXPECT_EQ(one.GetPageCount(), 1);
  EXPECT_EQ(one.Pixels.at(0), 2);
}

TEST_F(HostileShapes, ManyPagesAreCountedAndPickedInOneWalk) {
  hostileshapes::WriteTIFFPages(F("many.tif"), 3000);
  TTIFFImage info;
  ASSERT_TRUE(info.ReadInfoFromFile(F("many.tif"), 2999));
  EXPECT_EQ(info.Properties.PageCount, 3000);
  TTIFFImage page;
  page.LoadFromFilePage(F("many.tif"), 2998);
  EXPECT_EQ(page.Pixels.at(0), uint8_t(2998));
  // A page past the end reports the first page's facts and fails to load.
  TTIFFImage past;
  ASSERT_TRUE(past.ReadInfoFromFile(F("many.tif"), 5000));
  EXPECT_EQ(past.Properties.PageCount, 3000);
  EXPECT_THROW(past.LoadFromFilePage(F("many.tif"), 5000), std::exception);
}

}  // namespace
