#pragma once
// TIFF files through libtiff, and the toolkit's multi-page image: page 1 is
// the image itself, pages 2 .. n its ExtraPages (in memory or spilled).
//
// libtiff reports errors through a handler of its own; ours records the
// message on the open handle and the caller raises "Invalid tiff file" once
// libtiff has returned, so no exception ever crosses libtiff's C frames.
#include <string>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

// The text every libtiff failure surfaces as.
inline constexpr const char* kInvalidTIFFText = "Invalid tiff file";
inline constexpr const char* kTIFFStripErrorText =
    "TIFFImage_ReadContiguous There was an error when trying to decode the tiff file!";

// The Software tag written into every new file; the toolkit replaces it at
// start-up. Thread-safe.
std::string TIFFSoftwareText();
void SetTIFFSoftwareText(std::string text);

// False when a page of the file is in a form this reader does not decode
// (signed or floating-point samples, a codec libtiff lacks, a layout neither
// the direct decoding nor libtiff's RGBA rendering takes); true for every
// other file, one libtiff cannot open too, whose reading says what is wrong.
bool TIFFFormIsRead(const std::string& fileName);

class TTIFFImage : public TBaseImage {
public:
  void Assign(const TBaseImage& source) override;
  // All pages.
  void LoadFromFile(const std::string& fileName) override;
  // page -1: every page; page >= 0: that full-resolution page only.
  void LoadFromFilePage(const std::string& fileName, int page) override;
  // Every page into one file; compression is a TIFF number, 0 = LZW. The file
  // is written under a temporary name and renamed when complete.
  void SaveToFile(const std::string& fileName, uint16_t compression) override;
  std::unique_ptr<TMemoryStream> SaveToMemoryStream(uint16_t compression) override;
  // Header facts of page (from 0) without decoding pixels; false when libtiff
  // cannot open the file.
  bool ReadInfoFromFile(const std::string& fileName, int page) override;
  std::string GetFormatName() const override { return "tif"; }

  // Appends Source's page or pages.
  void AddPages(const TBaseImage& source);

private:
  void CopyFirstPage(const TBaseImage& source);
  void AppendCopiedPage(const TBaseImage& page);
};

}  // namespace pdfraster
