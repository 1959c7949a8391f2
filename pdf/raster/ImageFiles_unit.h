#pragma once
// File-level image work: telling a file's kind, loading it into its class,
// saving an image in an output kind (one file per page under numbered
// names), image option texts, and the outside JBIG2 and
// JPEG 2000 encoders of the library's tools folder.
#include <memory>
#include <string>
#include <string_view>

#include "pdf/raster/BaseImage_unit.h"
#include "pdf/raster/ImageFileBase_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "platform/fs.h"

namespace pdfraster {

// Raises EPDFError when a "page" or "quality" value is not a whole number.
void ParseImageOptions(std::string_view text, TImgOptions& options);

// page 0 loads every page of a TIFF file, N only page N; other kinds ignore it.
std::unique_ptr<TBaseImage> LoadImageFromFile(const std::string& fileName, int page);

// Whether LoadImageFromFile decodes the file: its kind has a class here, and
// a TIFF's or bitmap's header states a form that class decodes (a picture
// that is damaged counts as read: its loading says what is wrong). Pictures
// this gives false for are for the image add-on.
bool ReadsImageFile(const std::string& fileName);

// TIFF compression number of a compression word (image's own code for "auto").
uint16_t TIFFCompressionFromWord(std::string_view word, const TBaseImage& image);

// Saves image as outputKind ("default", "tif"/"tiff", "png", "pcx",
// "jpg"/"jpeg", "bmp", "gif"). Raises for an output kind no writer knows and
// for a multi-page image bound for a single-page kind without a number
// pattern in fileName. image may be dithered in place for bilevel TIFF output.
void SaveImageToFile(TBaseImage& image, const std::string& fileName, std::string_view outputKind,
                     std::string_view compression, const TCMSRecord& cms);

bool HasNumberPattern(std::string_view name);
std::string ApplyNumberPattern(std::string_view name, int64_t number);
std::string ZeroText(int count);

// Encoders through the tools "bilevelx.lib" and "wavelx.lib" of the tools
// folder. Raise when the tool leaves no output.
void EncodeJBIG2WithTool(const TBytes& pixels, const TImgOptions& options, const TImageInfo& info,
                         TBytes& data);
void EncodeJPEG2000WithTool(const TBytes& pixels, const TImgOptions& options, const TImageInfo& info,
                            TBytes& data);

}  // namespace pdfraster
