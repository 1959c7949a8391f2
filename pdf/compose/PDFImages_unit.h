#pragma once
// Images added to a document under construction: the writer's image list
// (find or add, look up, pages that draw an image, recorded transforms) and
// the image object that becomes an image XObject when the writer saves.
//
// An image is only read for its header facts when it is added; its pixels
// are loaded, transformed, prepared and encoded on a writer thread at save
// time, one image per thread, and released right after the XObject is
// stored.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/base/DataTypes_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/raster/BaseImage_unit.h"
#include "pdf/raster/ImageInfo_unit.h"

namespace pdfraster {
struct TCMSRecord;
}

namespace pdfcompose {

using pdfcore::TPDFWriter;
using pdfraster::TBaseImage;
using pdfraster::TImageInfo;
using pdfraster::TImgOptions;
using TBytes = pdfbase::TByteArray;

class TPDFImage : public pdfcore::TPDFWriterImage {
public:
  // Reads the header facts of the file's page; raises for a file that is
  // not a readable image and for a bad option text.
  TPDFImage(TPDFWriter& writer, std::string_view optionText, const std::string& fileName);

  void WriteImage(TPDFWriter&) override { WriteXObject(); }
  // Loads, transforms, prepares, encodes and stores the XObject and names it
  // in the resources of every page that draws it. A failure aborts the
  // writer and raises with the file name.
  void WriteXObject();
  // Brings the loaded pixels into PDF sample order and adds the mask,
  // palette, soft-mask and colour-space entries to Stream's dictionary.
  void PrepareSamples(TBaseImage& image, TImgOptions& options, TBytes& samples);

  TPDFWriter* Writer;
  pdfbase::TIntegerArray Pages;
  pdfcore::TPDFStream* Stream = nullptr;  // stored in the writer once written
  pdfcore::TPDFStream* SMaskStream = nullptr;
  pdfcore::TPDFStream* PaletteStream = nullptr;
  pdfcore::TPDFStream* ICCStream = nullptr;
  std::string FileName;
  std::string Name;
  std::string FileKind;
  TImageInfo Info;
  TImgOptions Options;
  std::string ColorCompression = "jpg";
  std::string IndexedCompression = "zip";
  std::string MonoCompression = "fax";
  uint8_t MonoQuality = 5;
  uint8_t ColorQuality = 75;
  bool UseColorManagement = true;
  std::vector<std::string> TransformNames, TransformValues;

private:
  // The dictionary being built for Stream until it is stored.
  pdfcore::TPDFStream* xobject_ = nullptr;
  void NameOnPages();

  // The steps of WriteXObject, in their order.
  void ApplyTransforms(TBaseImage* image, pdfraster::TCMSRecord& cms);
  // Info from the loaded pixels, and the automatic compression chosen.
  void TakeImageFacts(TBaseImage* image, TImgOptions& options);
  // Pixels the compression cannot hold as they are: bilevel for fax and
  // JBIG2, a colour key or a palette turned into colours and a soft mask
  // for lossy samples.
  void FitPixelsToCompression(TBaseImage* image, const TImgOptions& options, pdfraster::TCMSRecord& cms);
  // The samples encoded by the compression's filter, named in Stream's
  // dictionary.
  void EncodeSamples(TBytes& samples, TImgOptions& options, TBytes& data);

  // The steps of PrepareSamples.
  // RGB samples red first and high byte first (or cut to 8 bits for a
  // filter other than the plain ones).
  void TakeRgbSamples(TBaseImage& image, const TImgOptions& options, TBytes& samples);
  // The alpha plane as the soft mask, where the compression keeps
  // transparency.
  void AddSoftMask(TBaseImage& image, const TImgOptions& options);
  // A colour-key mask of sample ranges.
  void AddMask(std::initializer_list<int> values);
  // The palette as an indexed colour space, its transparent entries as a
  // mask or a soft mask.
  void PrepareIndexedSamples(TBaseImage& image, TImgOptions& options, TBytes& samples);
  // The ICC profile's colour space, or the device space where the profile
  // does not fit the samples.
  void SetSampleColourSpace(const TImgOptions& options);
};

// "DeviceGray", "DeviceRGB" or "DeviceCMYK" for an image kind; empty for
// the others.
std::string ColorSpaceName(uint8_t kind);

// Index of an equal image (same file name, equal options but the JBIG2
// mode) or of a new one appended; -1 when the file or the options cannot be
// taken (nothing is added then).
int FindOrAddImage(TPDFWriter& writer, const std::string& fileName, std::string_view optionText);
// nil for an index outside the image list.
TPDFImage* GetImage(TPDFWriter& writer, int index);
void AddPageUse(TPDFImage& image, int pageNumber);
// Records one transform step and changes Info as it will change the
// pixels. A "resize" size or resolution of 0 or less raises
// EPDFInvalidValue.
void AddTransform(TPDFImage& image, std::string_view name, std::string_view value);

}  // namespace pdfcompose
