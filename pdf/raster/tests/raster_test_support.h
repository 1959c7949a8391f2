/*
 * Gives the raster tests small in-memory images, colour settings with management off or on, and a
 * temporary library path. LibraryFolder works only once it is registered with gtest, which then
 * runs SetUp before the tests and TearDown after them.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdf/base/Environment_unit.h"
#include "pdf/raster/BaseImage_unit.h"

namespace rastertest {

using pdfraster::TBytes;

// A private library folder for the whole test program, so the default
// profiles land in a temporary place and go away with it.
class LibraryFolder : public ::testing::Environment {
public:
  void SetUp() override {
    char tmpl[] = "/tmp/rastertest-XXXXXX";
    dir_ = mkdtemp(tmpl);
    pdfbase::SetLibraryPath(dir_ + "/");
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed removal without throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

inline pdfraster::TCMSRecord CmsOff() {
  pdfraster::TCMSRecord r;
  r.UseColorManagement = false;
  return r;
}

inline const char* kGrayIcc = "/usr/share/color/icc/ghostscript/default_gray.icc";
inline const char* kRgbIcc = "/usr/share/color/icc/ghostscript/srgb.icc";
inline const char* kCmykIcc = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

inline pdfraster::TCMSRecord CmsOn() {
  pdfraster::TCMSRecord r;
  r.GrayProfile = kGrayIcc;
  r.RGBProfile = kRgbIcc;
  r.CMYKProfile = kCmykIcc;
  return r;
}

// Sets the properties first, because AllocatePixels takes no arguments and has to size the buffer
// from them. Pixels that are passed in are taken as they are, so the caller must supply full rows
// in stored order, blue first for RGB.
inline std::unique_ptr<pdfraster::TBaseImage> MakeImage(uint32_t kind, int bitsPerSample, int samples, int w,
                                                        int h, TBytes pixels = {}) {
  auto img = std::make_unique<pdfraster::TBaseImage>();
  auto& p = img->Properties;
  p.ColorKind = kind;
  p.BitsPerSample = static_cast<uint8_t>(bitsPerSample);
  p.SamplesPerPixel = static_cast<uint8_t>(samples);
  p.BitsPerPixel = static_cast<uint8_t>(bitsPerSample * samples);
  p.Width = w;
  p.Height = h;
  p.XResolution = p.YResolution = 100;
  if (pixels.empty())
    img->AllocatePixels();
  else
    img->Pixels = std::move(pixels);
  return img;
}

}  // namespace rastertest
