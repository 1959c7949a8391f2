/*
 * Builds a PDF from the selected pages of an image file, or rewrites an input that is already a
 * PDF with new document settings. One writer collects the result: document settings are applied to
 * it first, a creator working on it then adds one page per image page, and the open action follows
 * once pages exist to point at. Pictures that cannot be read directly are first converted to a
 * temporary TIFF, which then takes the input's place as the source. The parameter record travels
 * through all steps and is adjusted on the way, so the colour flags must be made exclusive before
 * the first page is placed. Saving takes ownership of the writer and turns failures into numeric
 * codes.
 */
#include "pdf/tool/ImagesToPDF_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"
#include "pdf/tool/ImageTool_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

namespace {

using pdfcompose::TPDFCreator;
using pdfcore::MakePDFObject;
using pdfcore::TPDFArray;
using pdfcore::TPDFDictionary;
using pdfcore::TPDFWriter;

// The largest page side without a user unit.
constexpr double kMaxPageSide = 14400;

// Flushed at once, so that the message is out before the caller goes on or the process ends.
void WriteLine(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Raises when the list is full. A range such as 1-999999999 is expanded entry by entry, so this
// limit is what ends that loop early.
void AppendPage(std::vector<int32_t>& list, int32_t page) {
  if (list.size() >= pdfbase::kMaxPageListEntries) pdfbase::RaiseTooManyPages("ImagesToPDF");
  list.push_back(page);
}

// Builds eight characters, '1' for granted and '0' for withdrawn, with positions counted from 1.
// The letters marked strong count from 128 bits on and are ignored below that. Example: "pi" at
// 128 bits clears position 8, then 4 and 5, giving "11100110"; at 40 bits the i is ignored and the
// result is "11111110". Letters may overlap, as a and i do on position 5, because clearing twice
// changes nothing.
std::string PermissionTextFromLetters(const std::string& letters, int32_t keyLength) {
  std::string text = "11111111";
  auto withdraw = [&](char letter, std::initializer_list<int> positions, bool strong) {
    if (letters.find(letter) == std::string::npos || (strong && keyLength < 128)) return;
    for (int p : positions) text[size_t(p - 1)] = '0';
  };
  withdraw('p', {8}, false);
  withdraw('c', {7}, false);
  withdraw('s', {6}, false);
  withdraw('a', {5}, false);
  withdraw('i', {4, 5}, true);
  withdraw('d', {2, 7}, true);
  withdraw('e', {3, 6}, true);
  withdraw('q', {1}, true);
  return text;
}

// The destination array's entries after the page for a zoom code: 0 actual
// size, 1 fit window, 2 fit width, 3 fit height, 4 fit visible, above 4 that
// percentage; a negative code keeps the viewer's zoom.
void AddZoomEntries(TPDFArray& dest, int32_t zoom) {
  using pdfcore::TPDFName;
  using pdfcore::TPDFNull;
  // The two nulls stand for left and top and keep the viewer's current position; the scale is a
  // factor, so zoom 150 is written as 1.5.
  auto xyz = [&](pdfcore::PPDFObject scale) {
    dest.Add(MakePDFObject<TPDFName>("XYZ"));
    dest.Add(MakePDFObject<TPDFNull>());
    dest.Add(MakePDFObject<TPDFNull>());
    dest.Add(std::move(scale));
  };
  switch (zoom) {
    case 0: xyz(MakePDFObject<pdfcore::TPDFNumber>(1)); break;
    case 1: dest.Add(MakePDFObject<TPDFName>("Fit")); break;
    case 2: dest.Add(MakePDFObject<TPDFName>("FitH")); dest.Add(MakePDFObject<TPDFNull>()); break;
    case 3: dest.Add(MakePDFObject<TPDFName>("FitV")); dest.Add(MakePDFObject<TPDFNull>()); break;
    case 4: dest.Add(MakePDFObject<TPDFName>("FitB")); break;
    default:
      xyz(zoom < 0 ? pdfcore::PPDFObject(MakePDFObject<TPDFNull>())
                   : pdfcore::PPDFObject(pdfcore::TPDFNumber::CreateReal(zoom / 100.0)));
  }
}

}  // namespace

// /OpenAction: a GoTo of the record's page (the first when it is outside
// the document) with its zoom.
void SetOpenAction(TPDFWriter& writer, const TIMGParams& params) {
  // Needs the finished page list, so it runs after the pages are added. Without a page, or when
  // the page has no object number to refer to, the document is left without an open action.
  const int count = writer.GetPageCount();
  if (count < 1) return;
  const int page = params.OpenAtPage >= 1 && params.OpenAtPage <= count ? params.OpenAtPage : 1;
  TPDFDictionary* pageDict = writer.GetPage(page);
  if (!pageDict || pageDict->ObjNum <= 0) return;
  auto dest = MakePDFObject<TPDFArray>();
  dest->Add(pdfcore::TPDFIndirectObject::CreateIndirect(pageDict->ObjNum));
  AddZoomEntries(*dest, params.OpenMagnification);
  auto action = MakePDFObject<TPDFDictionary>();
  action->SetName("S", "GoTo");
  action->SetValue("D", std::move(dest));
  writer.Catalog->SetValue("OpenAction", std::move(action));
}

// Copies the document-wide settings to the writer. Values outside the accepted ranges mostly leave
// the writer's own setting in place instead of raising, and withThreads false leaves its threading
// untouched.
void ApplyImagesWriterSettings(TPDFWriter& writer, const TIMGParams& params, bool withThreads) {
  const int digit = params.PDFVersion;
  // Version 8 means 1.7 with extension level 3; 3 to 7 are taken as the minor version, and other
  // values become 1.4.
  if (digit == 8) {
    writer.VersionChar = '7';
    writer.ExtensionBaseVersion = "1.7";
    writer.ExtensionLevel = 3;
  } else {
    writer.VersionChar = char('0' + (digit >= 3 && digit <= 7 ? digit : 4));
  }
  auto text = [](const std::string& s) { return s.empty() ? s : pdfcore::EncodePDFTextString(s); };
  writer.DocInfo.Title = text(params.Title);
  writer.DocInfo.Author = text(params.Author);
  writer.DocInfo.Creator = text(params.Creator);
  writer.DocInfo.Subject = text(params.Subject);
  writer.DocInfo.Keywords = text(params.Keywords);
  writer.DocInfo.Producer = ProducerText();
  if (params.Encrypt) {
    writer.Encrypt = true;
    writer.EncryptMetadata = params.EncryptMetadata;
    // Rounded down to a supported length, so 200 becomes 128 and anything below 128 becomes 40.
    // The AES mode and the permission text below are derived from this rounded value, not from the
    // parameter, so it has to be set first.
    writer.KeyLength = params.KeyLength >= 256 ? 256 : params.KeyLength >= 128 ? 128 : 40;
    writer.AESMode = writer.KeyLength == 256 ? 2 : (params.AES ? 1 : 0);
    writer.UserPassword = params.UserPassword;
    writer.OwnerPassword = params.OwnerPassword;
    writer.Permissions = PermissionTextFromLetters(params.Permissions, writer.KeyLength);
    // Keys of 128 bits and more raise a lower version to 1.4; a higher one stays.
    if (writer.KeyLength > 127) writer.VersionChar = std::max(writer.VersionChar, '4');
  }
  // Accepts exactly one digit from 1 to 6; longer or other text keeps the writer's default.
  if (params.PageMode.size() == 1 && params.PageMode[0] >= '1' && params.PageMode[0] <= '6')
    writer.PageMode = uint8_t(params.PageMode[0] - '0');
  // "1".."6": SinglePage, OneColumn, TwoPageLeft, TwoColumnLeft, TwoPageRight,
  // TwoColumnRight, in the writer's own numbering.
  static constexpr uint8_t kLayouts[6] = {0, 1, 4, 2, 5, 3};
  if (params.PageLayout.size() == 1 && params.PageLayout[0] >= '1' && params.PageLayout[0] <= '6')
    writer.PageLayout = kLayouts[params.PageLayout[0] - '1'];
  // The order of this array is the bit order: toolbar is bit 0, centre window bit 4. Hiding
  // toolbar and menu bar gives 1 + 2 = 3. Reordering the entries would change which flags are
  // written.
  const bool flags[5] = {params.HideToolbar, params.HideMenubar, params.HideWindowUI, params.FitWindow,
                         params.CenterWindow};
  for (int bit = 0; bit < 5; ++bit)
    if (flags[bit]) writer.ViewerFlags = uint8_t(writer.ViewerFlags | (1u << bit));
  // One thread turns threading off and 2 to 32 set the count; other numbers keep the writer's own
  // choice.
  if (!withThreads) {
  } else if (params.Threads == 1) {
    writer.UseThreads = false;
  } else if (params.Threads >= 2 && params.Threads <= 32) {
    writer.UseThreads = true;
    writer.ThreadCount = params.Threads;
  }
  writer.Linearize = params.Linearize;
  if (params.PDFA) {
    pdfbase::EnsureICCProfiles();
    writer.WriteOutputIntent = true;
    writer.OutputProfile = params.OutputIntent;
  }
}

namespace {

// Does nothing unless attaching was asked for. A failed attachment raises, so no document is saved
// without the file the user wanted in it.
void AttachOriginal(TPDFCreator& creator, const TIMGParams& params, const std::string& source) {
  if (params.AttachOriginal && creator.EmbedFile(source) < 0)
    pdfbase::RaiseNamedError("The original file cannot be attached: " + source, "ImagesToPDF");
}

}  // namespace

// The compression names are compared in lower case, and an unknown name keeps the creator's
// default. Each kind of image has its own list: "jpg" is accepted for colour but ignored for
// indexed images, and "fax" for mono alone.
void ApplyImagesCreatorSettings(TPDFCreator& creator, const TIMGParams& params, const std::string& source) {
  AttachOriginal(creator, params, source);
  creator.Units = params.Units;
  auto oneOf = [](const std::string& v, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return v == w; });
  };
  const std::string colour = platform::text::LowerCase(params.ColorCompression);
  const std::string indexed = platform::text::LowerCase(params.IndexedCompression);
  const std::string mono = platform::text::LowerCase(params.MonoCompression);
  if (oneOf(colour, {"zip", "jpg", "jpx", "lzw", "none"})) creator.ColorCompression = colour;
  if (oneOf(indexed, {"zip", "lzw", "none"})) creator.IndexedCompression = indexed;
  if (oneOf(mono, {"zip", "lzw", "none", "fax", "jbig2", "jbig2l"})) creator.MonoCompression = mono;
  creator.ColorQuality = params.ColorQuality;
  creator.MonoQuality = params.MonoQuality;
  creator.UseColorManagement = params.UseColorManagement;
}

namespace {

// The position code turned so that its place holds on the rotated page.
int32_t TurnedAlignment(int32_t code, int32_t orientation, bool landscape) {
  // Each table is indexed by the place wanted on the page as shown and gives the place to use
  // before the turn. Example: code 0, lower left, on a page turned counterclockwise becomes 7,
  // upper left, since that corner ends up at the lower left. The conditions must match the turns
  // made in FinishImagePage, or images land in the wrong corner.
  static constexpr int32_t kCounterClockwise[9] = {7, 0, 2, 6, 5, 3, 4, 8, 1};
  static constexpr int32_t kClockwise[9] = {1, 8, 2, 5, 6, 4, 3, 0, 7};
  if (code < 0 || code > 8) return code;
  if ((orientation == 3 && landscape) || (orientation == 6 && !landscape)) return kCounterClockwise[code];
  if ((orientation == 2 && landscape) || (orientation == 5 && !landscape)) return kClockwise[code];
  return code;
}

// The tables hold the share of the free space left of and below the image, measured from the lower
// left. Code 2 centres: an image of 200 by 100 on a page of 612 by 792 goes to 206, 346. Codes
// outside 0 to 8 count as 0, the lower left corner. An image larger than the page gets negative
// offsets where the share is not 0.
void PlaceAt(int32_t code, double pageW, double pageH, double imgW, double imgH, double& x, double& y) {
  const double right = pageW - imgW, top = pageH - imgH;
  static constexpr double kX[9] = {0, 1, 0.5, 0.5, 0.5, 0, 1, 0, 1};
  static constexpr double kY[9] = {0, 0, 0.5, 1, 0, 0.5, 0.5, 1, 1};
  if (code < 0 || code > 8) code = 0;
  x = right * kX[code];
  y = top * kY[code];
}

// The image's size in points after its transforms.
void ImageSizeInPoints(TPDFCreator& creator, int index, double& w, double& h) {
  // A resolution of 0 counts as 1, which avoids a division by zero. Example: 2480 pixels at 300
  // dpi are 595.2 points.
  const double xres = std::max(creator.GetImageInfo(index, "xres"), 1);
  const double yres = std::max(creator.GetImageInfo(index, "yres"), 1);
  w = creator.GetImageInfo(index, "width") / xres * 72;
  h = creator.GetImageInfo(index, "height") / yres * 72;
}

// The resize text that brings a page above MaxResolution down to it; empty
// when the page needs none.
std::string DownsamplingResize(TPDFCreator& creator, int index, int32_t maxResolution) {
  const double xres = creator.GetImageInfo(index, "xres"), yres = creator.GetImageInfo(index, "yres");
  const double width = creator.GetImageInfo(index, "width"), height = creator.GetImageInfo(index, "height");
  if (xres <= 0 || yres <= 0 || std::max(xres, yres) <= maxResolution) return {};
  long w, h, xr, yr;
  // The higher resolution becomes the limit and the other is scaled by the same factor, so the
  // size in points stays the same apart from rounding. Example with limit 300: 4800 by 3300 pixels
  // at 600 by 300 dpi give "2400x1650 300x150", still 8 by 11 inches.
  if (xres >= yres) {
    yr = std::lround(maxResolution / xres * yres);
    xr = maxResolution;
    w = std::lround(width / xres * maxResolution);
    h = std::lround(height / yres * double(yr));
  } else {
    h = std::lround(height / yres * maxResolution);
    xr = std::lround(maxResolution / yres * xres);
    w = std::lround(width * maxResolution / yres);
    yr = maxResolution;
  }
  // At least one pixel is kept per side, since a very thin image could otherwise round to 0.
  return std::to_string(std::max(w, 1L)) + "x" + std::to_string(std::max(h, 1L)) + " " + std::to_string(xr) + "x" +
         std::to_string(yr);
}

}  // namespace

// Adds one page of the input to the creator's current page and returns its image index; placed
// receives position and size in points for whatever is laid over the image. The transforms come
// first because they change the pixel size from which the page size and position are computed. An
// unreadable page or one without a size raises.
int PlaceImagePage(TPDFCreator& creator, const std::string& input, int32_t page, TIMGParams& params,
                   TPlacedImage& placed) {
  std::string fit = params.AdjustPage ? "adjustpage" : "";
  if (params.FitToPage) {
    // Proportional takes precedence over fitting to the page. The flag is cleared in the caller's
    // record, so the placement below takes the proportional branch, and later pages do the same.
    if (params.Proportional)
      params.FitToPage = false;
    else
      fit = "fittopage";
  }
  // The page number is part of the options, so each call loads a single page of a multi-page file.
  const std::string options = params.NoICC ? "honoricc=false;compression=auto;page=" + std::to_string(page)
                                           : "honoricc=true;interpolate=false;compression=auto;page=" +
                                                 std::to_string(page);
  const int index = creator.AddImage(input, options);
  if (index < 0)
    pdfbase::RaiseNamedError("Page " + std::to_string(page) + " of the image cannot be read: " + input,
                             "ImagesToPDF");
  // Recomputed per page, so that pages of other sizes get their own.
  std::string resize = params.Resize;
  // An explicit resize wins over the resolution limit.
  if (params.MaxResolution > 0 && resize.empty()) resize = DownsamplingResize(creator, index, params.MaxResolution);
  if (!resize.empty()) creator.SetImageTransform(index, "resize", resize);
  if (params.Mono) creator.SetImageTransform(index, "dither", "sierra");
  if (params.Gray) creator.SetImageTransform(index, "colorspace", "gray");
  if (params.RGB) creator.SetImageTransform(index, "colorspace", "rgb");
  if (params.CMYK) creator.SetImageTransform(index, "colorspace", "cmyk");

  double imgW, imgH;
  ImageSizeInPoints(creator, index, imgW, imgH);
  // Catches sizes of zero and values that are not finite before they are used as divisors below.
  if (!std::isfinite(imgW) || !std::isfinite(imgH) || imgW <= 0 || imgH <= 0)
    pdfbase::RaiseNamedError("Page " + std::to_string(page) + " of the image has no size: " + input,
                             "ImagesToPDF");
  float pageWidth = params.PageWidth, pageHeight = params.PageHeight;
  // A width without a height takes the height from the image's proportions: width 600 with an
  // image of 400 by 300 points gives 450.
  if (pageWidth > 0 && pageHeight == 0) pageHeight = float(std::lround(pageWidth * imgH / imgW));
  const bool landscape = imgW > imgH;
  const int32_t mode = params.Orientation;
  // Modes 2 and 3 give a landscape image a page with the sides swapped, 595 by 842 becoming 842 by
  // 595. Modes 5 and 6 do the reverse, swapping for images higher than wide. FinishImagePage turns
  // these pages afterwards.
  if (mode == 2 || mode == 3) {
    if (landscape)
      creator.SetPageSize(pageHeight, pageWidth);
    else
      creator.SetPageSize(pageWidth, pageHeight);
  } else if (mode == 5 || mode == 6) {
    if (imgW >= imgH)
      creator.SetPageSize(pageWidth, pageHeight);
    else
      creator.SetPageSize(pageHeight, pageWidth);
  } else if (imgW > kMaxPageSide || imgH > kMaxPageSide) {
    // The smallest whole unit that brings the longer side within the limit. An image 20000 points
    // wide gets unit 2 and is handled as 10000 from here on; the page size is divided by the same
    // unit so that both stay in step.
    const int32_t unit = int32_t(std::ceil(std::max(imgW, imgH) / kMaxPageSide));
    imgW /= unit;
    imgH /= unit;
    creator.SetPageSizeEx(unit, pageWidth / float(unit), pageHeight / float(unit));
  } else {
    creator.SetPageSize(pageWidth, pageHeight);
  }

  double x = 0, y = 0;
  // With either fitting option the image stays at 0, 0 and the creator gets the option's name
  // instead of a computed place.
  if (!params.FitToPage && !params.AdjustPage) {
    const double pageW = creator.GetPageWidth(), pageH = creator.GetPageHeight();
    // The side that runs out of room first decides, and the resize text names that side alone.
    // Example: 2400 by 3600 pixels at 300 dpi are 576 by 864 points; on 612 by 792 the height
    // limits, so the text is "x3300", from 300 * 792 / 72.
    if (params.Proportional) {
      const long xres = creator.GetImageInfo(index, "xres"), yres = creator.GetImageInfo(index, "yres");
      if (pageW / imgW >= pageH / imgH)
        creator.SetImageTransform(index, "resize", "x" + std::to_string(long(yres * pageH) / 72));
      else
        creator.SetImageTransform(index, "resize", std::to_string(long(xres * pageW) / 72) + "x");
      // Read again because the resize changed the image; the old size would give wrong offsets.
      ImageSizeInPoints(creator, index, imgW, imgH);
    }
    const int32_t code = TurnedAlignment(params.Alignment, mode, landscape);
    PlaceAt(code, pageW, pageH, imgW, imgH, x, y);
    if (code >= 1 && code <= 8) fit.clear();
  }
  // The text over the image is placed in points; the creator takes units.
  placed.X = x;
  placed.Y = y;
  // Converted after the position was stored in placed, which has to stay in points.
  x = pdfbase::PointsToUnits(params.Units, float(x));
  y = pdfbase::PointsToUnits(params.Units, float(y));
  // Keeps changes to the graphics state made while placing the image from affecting content added
  // later.
  creator.SaveGraphicsState();
  creator.PlaceImageOnPage(index, fit, float(x), float(y));
  creator.RestoreGraphicsState();
  placed.Width = imgW;
  placed.Height = imgH;
  return index;
}

// Goes with PlaceImagePage and is called after it for each page; anything to be laid over the
// image belongs between the two calls. Modes 2 and 3 turn pages wider than high, modes 5 and 6
// pages higher than wide; 2 and 5 turn clockwise, 3 and 6 counterclockwise. A page of 842 by 595
// in mode 2 gets a rotation of 90 and shows as 595 by 842.
void FinishImagePage(TPDFCreator& creator, const TIMGParams& params) {
  const int32_t mode = params.Orientation;
  creator.NewPage(0);
  if (mode == 2 || mode == 3 || mode == 5 || mode == 6) {
    const int32_t w = creator.GetPageWidth(), h = creator.GetPageHeight();
    const bool turn = (mode == 2 || mode == 3) ? h < w : w < h;
    if (turn && creator.CurrentPage)
      creator.CurrentPage->SetInteger("Rotate", (mode == 2 || mode == 5) ? 90 : -90);
  }
}

namespace {

bool IsPDFKind(const std::string& kind) { return kind == "pdf" || kind == "pdfa" || kind == "pdfx"; }

// The kinds listed here can be taken without the image add-on, though ImagesToPDF may still
// convert a picture whose particular form cannot be decoded.
bool ReadableKind(const std::string& kind) {
  static const char* const kKinds[] = {"mdi", "tif", "gif", "jpg", "emf", "png", "bmp"};
  return IsPDFKind(kind) || std::any_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; });
}

// Moves the objects of an existing PDF into the writer. Streams are set to be held in memory
// before loading, because the file is closed and the reader destroyed on return, while the writer
// saves later.
void LoadPDFInput(TPDFWriter& writer, const std::string& input, const std::string& password) {
  std::unique_ptr<pdfcore::TPDFReader> reader = pdfcore::TPDFReader::Create(input, password, false, false);
  // An encryption entry is accepted only if the encryption was recognised and the password opened
  // the document; otherwise this raises a bad password error.
  if (reader->HasEncryptEntry && (!reader->IsEncrypted || !reader->PasswordOpened))
    pdfbase::RaiseNamedError("The document needs a password that was not given or is wrong.", "ImagesToPDF",
                             pdfbase::TPDFErrorKind::BadPassword);
  reader->StreamsInMemory = true;
  reader->LoadAllObjects();
  reader->AddAllObjects(&writer);
  reader->CloseFile();
}

}  // namespace

// Fills target for the caller and returns false after printing the reason. A missing input counts
// as size 0 and is treated like an empty one.
bool CheckImagesInputAndOutput(const std::string& input, const std::string& output, std::string& target) {
  if (input.empty() || platform::fs::FileSize(input).value_or(0) == 0) {
    WriteLine("The input file does not exist or is empty: " + input);
    return false;
  }
  target = output;
  // An output starting with a dash is taken for an option, so the name is derived from the input:
  // scan.tif gives scan.pdf.
  if (target.empty() || target[0] == '-') target = platform::fs::ChangeFileExt(input, ".pdf");
  // Saving replaces the target, which would destroy the input. An input a.pdf without an output
  // name also derives a.pdf and is refused here.
  if (platform::fs::ResolvedPath(target) == platform::fs::ResolvedPath(input) ||
      platform::fs::SameFile(target, input)) {
    WriteLine("The output names the input file; choose another output: " + target);
    return false;
  }
  return true;
}

// PlaceImagePage tests each flag separately, so two flags left set would apply two colour
// transforms to the same image. With gray and RGB both set, RGB alone remains.
void MakeColourFlagsExclusive(TIMGParams& params) {
  // The last one set in the order mono, gray, RGB, CMYK wins.
  if (params.CMYK) params.Mono = params.Gray = params.RGB = false;
  if (params.RGB) params.Mono = params.Gray = false;
  if (params.Gray) params.Mono = false;
}

// Takes over the writer, which is gone on return whatever the outcome. The variable step records
// how far the work got: -1 while the info dictionary is built, 0 during the save, when the code
// comes from the save step reached, and -399 after it. An abort gives -777 whether the save
// returned or raised.
int32_t SaveImagesPDF(std::unique_ptr<TPDFWriter> writer) {
  int32_t step = -1;
  pdfcore::TSaveStep reached = pdfcore::TSaveStep::Catalog;
  try {
    writer->BuildInfoDictionary();
    step = 0;
    writer->Save(reached);
    step = -399;
    // Read before the reset, which destroys the writer.
    const bool aborted = writer->Aborted;
    writer.reset();
    return aborted ? -777 : 0;
  } catch (const std::exception& e) {
    // The writer may already be released here, hence the null test.
    const bool aborted = writer && writer->Aborted;
    WriteLine(e.what());
    if (aborted) return -777;
    if (step == 0) return SaveStepCode(reached);
    return step;
  }
}

// Splits an argument such as "scan (1).tif(2-4,7)" into the file name, returned as "scan (1).tif",
// and the pages 2, 3, 4, 7. The last opening bracket counts, so earlier ones stay in the name.
// Arguments that are empty, start with a dash or do not end in a closing bracket come back
// unchanged with an empty list. Characters other than digits and separators are skipped.
std::string ReadPageSelection(const std::string& argument, std::vector<int32_t>& pageList) {
  pageList.clear();
  if (argument.empty() || argument[0] == '-' || argument.back() != ')') return argument;
  const size_t open = argument.rfind('(');
  if (open == std::string::npos) return argument;
  std::string number;
  std::optional<int32_t> rangeStart;
  // At most nine digits reach the conversion, so it cannot overflow.
  auto value = [](const std::string& digits, int32_t empty) -> int32_t {
    if (digits.empty()) return empty;
    // Numbers beyond any page count select nothing more than the largest.
    return digits.size() > 9 ? 999999999 : std::stoi(digits);
  };
  for (size_t i = open + 1; i < argument.size(); ++i) {
    const char c = argument[i];
    if (c >= '0' && c <= '9') {
      number += c;
    } else if (c == '-') {
      // A missing start means page 1, so "-3" selects 1 to 3.
      rangeStart = value(number, 1);
      number.clear();
    } else if (c == ',' || c == '.' || c == ';' || c == ':' || c == ')') {
      if (rangeStart) {
        // A missing end repeats the start, so "4-" is page 4 alone. An end of 0 means up to the
        // last page: "5-0" is stored as 5, 0, which PageSelected reads as 5 and everything after
        // it.
        const int32_t start = *rangeStart, end = value(number, start);
        if (end == 0) {
          AppendPage(pageList, start);
          AppendPage(pageList, 0);
        } else {
          for (int64_t p = start; p <= end; ++p) AppendPage(pageList, int32_t(p));
        }
      } else if (!number.empty()) {
        AppendPage(pageList, value(number, 0));
      }
      rangeStart.reset();
      number.clear();
      if (c == ')') break;
    }
  }
  return argument.substr(0, open);
}

// An empty list selects every page. A 0 extends the entry before it to the end: with 5, 0 page 9
// is selected and page 3 is not. A 0 in first place selects all pages from 1.
bool PageSelected(int32_t page, const std::vector<int32_t>& pageList) {
  if (pageList.empty()) return true;
  for (size_t i = 0; i < pageList.size(); ++i) {
    if (pageList[i] == page) return true;
    if (pageList[i] == 0 && page >= (i == 0 ? 1 : pageList[i - 1])) return true;
  }
  return false;
}

// Conversion and save failures come back as codes, while errors raised when loading a PDF,
// attaching or placing pages pass on to the caller.
int32_t ImagesToPDF(const std::string& input, const std::string& output, TIMGParams params,
                    const TNotifyRecord& notify) {
  std::string target;
  if (!CheckImagesInputAndOutput(input, output, target)) return -1;

  std::string source = input;
  // Owns the temporary file that source may name, so it is declared at this level to last until
  // the function returns. Being declared before the writer, it is also destroyed after it.
  std::optional<TTemporaryTIFF> converted;
  const std::string kind = pdfraster::DetectImageFileType(input);
  // A kind without a class here, or a picture in a form its class does not
  // decode, goes through the image add-on.
  if (!ReadableKind(kind) || (!IsPDFKind(kind) && kind != "mdi" && !pdfraster::ReadsImageFile(input))) {
    try {
      source = ConvertToTemporaryTIFF(input, converted);
    } catch (const std::exception& e) {
      WriteLine(e.what());
      return -1;
    }
  }
  MakeColourFlagsExclusive(params);

  // The output is written under a temporary name and only renamed over the
  // target by a complete save: nothing is left behind on any failure.
  std::unique_ptr<TPDFWriter> writer = TPDFWriter::Create(target);
  if (notify.OnProgress) {
    // Called once right away as well, so the receiver knows the writer before the work starts.
    writer->OnProgress = notify.OnProgress;
    notify.OnProgress(*writer);
  }
  // Tests the file extension as well as the detected kind, so a file named .mdi is converted here
  // even if its content was not recognised as such. Failure gives -4, unlike the -1 of the
  // conversion above.
  if (kind == "mdi" || platform::text::SameText(platform::fs::ExtractFileExt(input), ".mdi")) {
    try {
      converted.emplace(ConvertMDIToTIFF(input));
      source = converted->Name;
    } catch (const std::exception& e) {
      WriteLine(e.what());
      return -4;
    }
  }
  const bool pdfInput = IsPDFKind(kind);
  if (pdfInput) LoadPDFInput(*writer, source, params.OpenPassword);
  ApplyImagesWriterSettings(*writer, params, true);

  int pages = 0;
  {
    // The creator holds a plain pointer to the writer, so this block ends its life before
    // SaveImagesPDF destroys the writer.
    TPDFCreator creator(writer.get());
    if (pdfInput) {
      // A PDF already has its pages; apart from the attachment nothing is added, and the image
      // settings do not apply.
      AttachOriginal(creator, params, source);
    } else {
      ApplyImagesCreatorSettings(creator, params, source);
      const int32_t count = pdfraster::QueryImageInfo(source, "pages");
      // Pages are taken in file order whatever the order of the list, and a page listed twice is
      // added once.
      for (int32_t n = 1; n <= count; ++n)
        if (PageSelected(n, params.PageList)) {
          TPlacedImage placed;
          PlaceImagePage(creator, source, n, params, placed);
          FinishImagePage(creator, params);
        }
    }
  }
  pages = writer->GetPageCount();
  // Reached, for example, when page 7 is selected from an image with three pages. Nothing has been
  // saved at this point, so an existing target stays as it was.
  if (pages < 1) {
    WriteLine(pdfInput ? "The document has no pages: " + input
                       : "No page of the image was selected or the image has no pages: " + input);
    return -888;
  }
  SetOpenAction(*writer, params);
  return SaveImagesPDF(std::move(writer));
}

}  // namespace pdftool
