#pragma once
// Named transforms applied to decoded images: "flip", "mirror", "resize",
// "extend", "threshold", "dither", "rotate" and "colorspace". Words are
// compared exactly; any other word does nothing. Multi-page images ("tif")
// are transformed page by page, each page on its own worker thread.
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

// The entry for every caller. A failing page fails the whole call; the page
// that failed is not stored back.
void TransformImage(TBaseImage& image, std::string_view word, std::string_view argument, const TCMSRecord& cms);
void TransformImageWord(TBaseImage& image, std::string_view word, const TCMSRecord& cms);
// Applies one word to one image (no page handling).
void RunTransformChain(TBaseImage& image, std::string_view word, std::string_view argument, const TCMSRecord& cms);

// Transforms a private copy of one page on its own thread. The copy is
// stored into slot at once; the caller owns it and must call WaitFor before
// using it. WaitFor rethrows what the transform raised.
class MTIFFTransform {
public:
  MTIFFTransform(const TBaseImage& page, std::unique_ptr<TBaseImage>& slot, std::string options,
                 std::string value, const TCMSRecord& cms);
  ~MTIFFTransform();
  MTIFFTransform(const MTIFFTransform&) = delete;
  MTIFFTransform& operator=(const MTIFFTransform&) = delete;
  void WaitFor();

  TBaseImage* Image = nullptr;
  std::string Options;
  std::string Value;

private:
  void Execute();
  TCMSRecord cms_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace pdfraster
