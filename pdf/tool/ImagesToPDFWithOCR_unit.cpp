/*
 * Makes a PDF from an image file and lays the recognised words invisibly over each page.
 * ImagesToPDFWithOCR first brings the input into a TIFF the OCR helper can read, with the pages
 * selected and sized as they will appear, then runs the helper, which leaves one text file per
 * page. ReadOCRPageFile parses these files and DrawWords places their words over the composed
 * image. The preparation must come before recognition, since word positions are measured on the
 * very image that is placed. Intermediate files are listed in one TTemporaryFiles holder, and each
 * stage that fails prints a line and returns its own negative code.
 */
#include "pdf/tool/ImagesToPDFWithOCR_unit.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "pdf/raster/ImageTransform.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "pdf/tool/ImageCommands_unit.h"
#include "pdf/tool/ImageTool_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

namespace {

using pdfcompose::TPDFCreator;
using pdfcore::TPDFWriter;

// Far above what a page of words needs.
constexpr size_t kMaxPageFileBytes = size_t(16) << 20;

void WriteLine(const std::string& text) {
  // The flush puts the line out at once, so it is not held back while a helper process runs.
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Decides two things when words are drawn: the font face, and whether the size comes from the
// measured word height or from the font size in the text file.
bool CJKLanguage(int32_t language) {
  return language == 1041 || language == 2052 || language == 1028 || language == 3076 || language == 1042;
}

// The whole trimmed text must be a number in the int32_t range: "12" gives 12, while "", "12a" and
// "99999999999" give nothing.
std::optional<int32_t> WholeNumber(const std::string& text) {
  const std::string t = platform::text::Trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would spoil
  // the test below.
  errno = 0;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return int32_t(v);
}

// A decimal with "." or ","; nothing for other text and for non-finite values.
std::optional<double> Decimal(std::string text) {
  text = platform::text::Trim(text);
  for (char& c : text)
    if (c == ',') c = '.';
  if (text.empty()) return std::nullopt;
  std::istringstream in(text);
  // The classic locale makes "." the decimal point whatever the global locale is. "3,5" has become
  // "3.5" by now and gives 3.5; "3.5x" stops short of the end and gives nothing.
  in.imbue(std::locale::classic());
  double v = 0;
  if (!(in >> v) || !in.eof() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Splits into at most the given number of fields, and the last one keeps any further stars:
// "a*b*c" with 2 gives "a" and "b*c". At least one part comes back, even for an empty line, so
// parts[0] can be read without a test.
std::vector<std::string> SplitStars(const std::string& line, size_t fields) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() + 1 < fields) {
    const size_t star = line.find('*', at);
    if (star == std::string::npos) break;
    parts.push_back(line.substr(at, star - at));
    at = star + 1;
  }
  parts.push_back(line.substr(at));
  return parts;
}

// The temporary files of one run, removed on every way out.
struct TTemporaryFiles {
  std::vector<std::string> Names;
  ~TTemporaryFiles() {
    for (const std::string& n : Names) platform::fs::DeleteFile(n);
  }
  // The returned reference points into the vector and holds only until the next Add, which may
  // move the strings; copy the name if it is needed longer. A name is listed before its file is
  // written, so a half-written file is removed too.
  const std::string& Add(std::string name) { return Names.emplace_back(std::move(name)); }
};

// The selected pages as one LZW TIFF.
void CollectPages(const std::string& input, int32_t count, const std::vector<int32_t>& pageList,
                  const std::string& target) {
  pdfraster::TTIFFImage collected;
  for (int32_t n = 1; n <= count; ++n)
    if (PageSelected(n, pageList)) collected.AddPages(*pdfraster::LoadImageFromFile(input, n));
  // Pixels may lie in memory or in a spill file, so both must be empty before the selection counts
  // as having matched nothing, as with page 7 of a three-page file.
  if (collected.Pixels.empty() && collected.SpillFileName.empty())
    pdfbase::RaiseNamedError("No page of the image was selected.", "ImagesToPDFWithOCR");
  pdfraster::SaveImageToFile(collected, target, "tif", "lzw", ImageCommandCms());
}

// Image under a new temporary TIFF name with Compression; the name.
const std::string& StoreAsTIFF(pdfraster::TBaseImage& image, std::string_view compression,
                               TTemporaryFiles& temporary) {
  const std::string& target = temporary.Add(pdfbase::NewTempFileName() + ".tif");
  pdfraster::SaveImageToFile(image, target, "tif", compression, ImageCommandCms());
  return target;
}

// A null result becomes an exception here, so callers can dereference the image without a test.
std::unique_ptr<pdfraster::TBaseImage> LoadAllPages(const std::string& input) {
  std::unique_ptr<pdfraster::TBaseImage> image = pdfraster::LoadImageFromFile(input, 0);
  if (!image) pdfbase::RaiseNamedError("The image cannot be read: " + input, "ImagesToPDFWithOCR");
  return image;
}

// The engine reads plain TIFF pages only: other raster kinds (palettes
// expanded) and old-style JPEG TIFFs are written out again.
std::string RecognisableInput(const std::string& input, const std::string& kind, TTemporaryFiles& temporary) {
  const bool raster = kind == "gif" || kind == "jpg" || kind == "png" || kind == "bmp";
  // Kind is that of the original input. An MDI name therefore passes through unread; it is turned
  // into a TIFF only later, after the language check.
  if (!raster && !(kind == "tif" && pdfraster::QueryImageInfo(input, "compression") == 11)) return input;
  std::unique_ptr<pdfraster::TBaseImage> image = LoadAllPages(input);
  if (raster && image->Properties.ColorKind == pdfraster::ckPalette)
    pdfraster::TransformImage(*image, pdfraster::ColorSpaceStep("rgb"), ImageCommandCms());
  return StoreAsTIFF(*image, "default", temporary);
}

// The pages brought to the size they take on the paper before recognition,
// so that the words the engine measures lie over the composed image.
std::string ResizedForRecognition(std::string source, const TIMGParams& params, TTemporaryFiles& temporary) {
  // Each call writes a new temporary TIFF and points source at it, so the queries further down see
  // the size and resolution of the latest version.
  auto resized = [&](const std::string& argument) {
    std::unique_ptr<pdfraster::TBaseImage> image = LoadAllPages(source);
    pdfraster::TransformImage(*image, "resize", argument, ImageCommandCms());
    source = StoreAsTIFF(*image, "lzw", temporary);
  };
  if (!params.Resize.empty()) resized(params.Resize);
  // Without a fixed page size the page follows the image, and there is nothing to fit it to.
  if (params.PageWidth == 0 || params.PageHeight == 0 || params.AdjustPage) return source;
  // The fallback of 72 keeps the divisions below away from zero and makes one pixel equal one
  // point.
  auto resolution = [&](const char* query) {
    const int32_t r = pdfraster::QueryImageInfo(source, query);
    return r > 0 ? double(r) : 72.0;
  };
  const double xres = resolution("xres"), yres = resolution("yres");
  double pageW = pdfbase::UnitsToPoints(params.Units, params.PageWidth);
  double pageH = pdfbase::UnitsToPoints(params.Units, params.PageHeight);
  // A page 595 points wide at 300 dpi gives 595 * 300 / 72 = 2479 pixels.
  auto pixels = [](double points, double res) { return std::to_string(std::lround(points * res / 72)); };
  if (params.FitToPage) {
    resized(pixels(pageW, xres) + "x" + pixels(pageH, yres));
  } else if (params.Proportional) {
    const double imgW = pdfraster::QueryImageInfo(source, "width") / xres * 72;
    const double imgH = pdfraster::QueryImageInfo(source, "height") / yres * 72;
    if (imgW <= 0 || imgH <= 0) pdfbase::RaiseNamedError("The image has no size: " + source, "ImagesToPDFWithOCR");
    const int32_t mode = params.Orientation;
    // Turns the page to match the image: in modes 2 and 3 a 595 x 842 page becomes 842 x 595 for
    // an image wider than tall; modes 5 and 6 swap for one taller than wide.
    if (((mode == 2 || mode == 3) && imgW > imgH) || ((mode == 5 || mode == 6) && imgW < imgH)) std::swap(pageW, pageH);
    // Only the tighter side is given, so the image stays within the page. For a 595 x 842 page and
    // a 1190 x 842 image the height ratio 1 exceeds the width ratio 0.5, so the width is named:
    // "2479x" at 300 dpi.
    resized(pageH / imgH > pageW / imgW ? pixels(pageW, xres) + "x" : "x" + pixels(pageH, yres));
  }
  return source;
}

// The invisible words of one page over its image; (dx, dy) is where the
// image's top left corner lies relative to the page's, in points.
void DrawWords(TPDFCreator& creator, const TOCRPage& page, int font, double dx, double dy) {
  const double pageHeight = creator.GetPageHeight();
  for (const TOCRWord& word : page.Words) {
    std::u32string chars;
    // NextCodePoint moves the position on by itself; whole code points are needed because the
    // character boxes are asked for one character at a time.
    for (size_t at = 0; at < word.Text.size();) chars += platform::text::NextCodePoint(word.Text, at);
    if (chars.empty()) continue;
    float size = float(word.FontSize);
    // For these languages a height of 10.6 gives size 11, and one below 6 gives 12.
    if (CJKLanguage(page.Language)) size = word.Height >= 6 ? float(std::lround(word.Height)) : 12.0f;
    if (size <= 0) size = 12;
    creator.BeginText();
    creator.SetFont(font, size);
    const double w = creator.TextWidth(word.Text);
    // Stretches the text to the measured width: 100 wide in the font against 120 on the image
    // gives 1.2. Differences up to 0.5 are left alone, and a zero width is never divided by.
    const double scale = (w > 0 && std::fabs(w - word.Width) > 0.5) ? word.Width / w : 1.0;
    creator.SetFillRGB(0);
    // Mode 3 neither fills nor strokes: the words can be searched and selected but do not show.
    creator.SetTextRenderingMode(3);
    int32_t box[4];
    creator.GetCharBox(chars[0], box);
    const double left = box[0];
    // Starts at 0 and only goes down, so subtracting it below can only raise the text: with -3 the
    // origin lies 3 higher.
    double descent = 0;
    for (char32_t c : chars) {
      creator.GetCharBox(c, box);
      descent = std::min(descent, double(box[1]));
    }
    const double x = (word.Left - left) / page.XDpi * 72 + dx;
    // Image rows count downwards and page coordinates upwards, hence the subtraction. On an
    // 842-point page a baseline at row 300 with 300 dpi gives 842 - 72 = 770, before descent and
    // dy.
    const double y = pageHeight - word.Baseline / page.YDpi * 72 - descent + dy;
    creator.SetTextMatrix(float(scale), 0, 0, 1, float(x), float(y));
    creator.MoveTextPosition(0, 0);
    creator.ShowText(word.Text);
    creator.SetTextMatrix(1, 0, 0, 1, 0, 0);
    creator.EndText();
  }
}

}  // namespace

// Reads a language number, then a line "xdpi*ydpi", then one word per line. A missing file gives a
// page without words, while a file that exists but cannot be read raises.
TOCRPage ReadOCRPageFile(const std::string& fileName) {
  TOCRPage page;
  if (!platform::fs::FileExists(fileName)) return page;
  std::string error;
  const std::optional<std::string> data = platform::fs::ReadFile(fileName, kMaxPageFileBytes, &error);
  if (!data) pdfbase::RaiseNamedError("The page text file cannot be read: " + error, "ReadOCRPageFile");
  std::istringstream lines(*data);
  std::string line;
  auto next = [&]() {
    if (!std::getline(lines, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  if (!next()) return page;
  const std::optional<int32_t> language = WholeNumber(line);
  // Without a usable language the default page goes back, and the caller then draws no words.
  if (!language || *language == -1) return page;
  page.Language = *language;
  if (next()) {
    const std::vector<std::string> dpi = SplitStars(line, 2);
    auto resolution = [](const std::string& text) {
      const std::optional<int32_t> v = WholeNumber(text);
      // A missing, unreadable or non-positive resolution counts as 72, since DrawWords divides by
      // it.
      return v && *v > 0 ? double(*v) : 72.0;
    };
    page.XDpi = resolution(dpi[0]);
    page.YDpi = resolution(dpi.size() > 1 ? dpi[1] : "");
  }
  while (next()) {
    // Eight fields, of which the first two are not used. The text comes last so that it may hold
    // stars itself: "0*0*11*120,5*300*80*14*a*b" gives size 11, left 120.5 and the text "a*b".
    const std::vector<std::string> f = SplitStars(line, 8);
    if (f.size() < 8) continue;
    const std::optional<int32_t> size = WholeNumber(f[2]);
    const std::optional<double> left = Decimal(f[3]), base = Decimal(f[4]), width = Decimal(f[5]),
                                height = Decimal(f[6]);
    // A damaged line costs only its own word; reading goes on with the next.
    if (!size || !left || !base || !width || !height || f[7].empty()) continue;
    page.Words.push_back({*size, *left, *base, *width, *height, f[7]});
  }
  return page;
}

// Returns -1 for a refused input or output or a failed outside conversion, -2 when the writer
// cannot be set up, -3 without a helper or language, -4 when preparation or recognition fails, -5
// when composing fails and -888 for no pages; otherwise the result of SaveImagesPDF. Params is a
// copy, so changing it here does not reach the caller.
int32_t ImagesToPDFWithOCR(const std::string& input, const std::string& output, int32_t /*reserved*/,
                           bool withImages, int32_t language, TIMGParams params, const TNotifyRecord& notify) {
  std::string target;
  if (!CheckImagesInputAndOutput(input, output, target)) return -1;
  TTemporaryFiles temporary;
  std::string source = input;
  std::string helper;
  try {
    pdfbase::EnsureOCRHelper();
    helper = pdfbase::GetLibsFolder() + "scanlector";
  } catch (const std::exception& e) {
    WriteLine(e.what());
    return -3;
  }
  const std::string kind = pdfraster::DetectImageFileType(input);
  const bool raster = kind == "tif" || kind == "gif" || kind == "jpg" || kind == "png" || kind == "bmp";
  // MDI is left out because it has its own converter further down. A known raster kind still goes
  // to the outside tool when the toolkit cannot read this particular file.
  if (kind != "mdi" && !(raster && pdfraster::ReadsImageFile(input))) {
    const std::string& converted = temporary.Add(pdfbase::GetBaseTempFolder() + pdfbase::NewGUIDText() + ".tif");
    if (!ConvertWithImageTool(input, converted, "")) {
      WriteLine("The image could not be converted by the outside image tool: " + input);
      return -1;
    }
    source = converted;
  }
  try {
    source = RecognisableInput(source, kind, temporary);
  } catch (const std::exception& e) {
    WriteLine(e.what());
    return -4;
  }
  MakeColourFlagsExclusive(params);
  // The engine must run and know the language before anything is written.
  if (pdfbase::RunProcessAndWait({helper, "/c", "/l", std::to_string(language)}) != 0) {
    WriteLine("No OCR engine for language " + std::to_string(language) + " is installed.");
    return -3;
  }

  std::unique_ptr<TPDFWriter> writer;
  try {
    writer = TPDFWriter::Create(target);
    if (notify.OnProgress) {
      writer->OnProgress = notify.OnProgress;
      notify.OnProgress(*writer);
    }
    ApplyImagesWriterSettings(*writer, params, false);
  } catch (const std::exception& e) {
    WriteLine(e.what());
    return -2;
  }

  int32_t pages = 0;
  std::string textStem;
  try {
    if (kind == "mdi") {
      // ConvertMDIToTIFF leaves the removal of its file to the caller, so the name joins the
      // temporary list.
      source = temporary.Add(ConvertMDIToTIFF(input));
    }
    pages = pdfraster::QueryImageInfo(source, "pages");
    // The collected file renumbers the pages: a selection of 2 and 5 leaves pages 1 and 2. The
    // count is therefore taken again, and the composing loop works without the page list.
    if (!params.PageList.empty() || pdfraster::QueryImageInfo(source, "compression") == 9) {
      const std::string& collected = temporary.Add(pdfbase::NewTempFileName() + ".tif");
      CollectPages(source, pages, params.PageList, collected);
      source = collected;
      pages = pdfraster::QueryImageInfo(source, "pages");
    }
    // Proportional wins when both are set. This must happen before the resizing, which tests
    // FitToPage first.
    if (params.FitToPage && params.Proportional) params.FitToPage = false;
    source = ResizedForRecognition(source, params, temporary);
    // The helper gets names of single-byte characters.
    if (pdfbase::ContainsWideChars(source)) {
      const std::string& copy = temporary.Add(pdfbase::NewTempFileName() + platform::fs::ExtractFileExt(source));
      std::string error;
      if (!platform::fs::CopyFile(source, copy, &error)) pdfbase::RaiseNamedError(error, "ImagesToPDFWithOCR");
      source = copy;
    }
    textStem = pdfbase::NewTempFileName();
    // The helper numbers its text files from 0, so three pages give stem0.pdl to stem2.pdl. They
    // are listed before the run so that a failed run leaves none behind.
    for (int32_t n = 0; n < pages; ++n) temporary.Add(textStem + std::to_string(n) + ".pdl");
    const std::string& corrected = temporary.Add(textStem + ".tif");
    std::vector<std::string> argv{helper, "/f", source, "/t", textStem};
    if (params.AutoRotate) argv.push_back("/r");
    if (params.Straighten) argv.push_back("/s");
    argv.insert(argv.end(), {"/l", std::to_string(language), "/p"});
    const int32_t rc = pdfbase::RunProcessAndWait(argv, &writer->Aborted);
    if (rc != 0)
      pdfbase::RaiseNamedError("The OCR helper failed with exit code " + std::to_string(rc) + ".",
                               "ImagesToPDFWithOCR");
    // When the helper wrote a corrected image, that one is placed instead, so that picture and
    // words agree.
    if (platform::fs::FileExists(corrected)) source = corrected;
  } catch (const std::exception& e) {
    WriteLine(e.what());
    return -4;
  }
  if (pages < 1) {
    WriteLine("The image has no pages: " + input);
    return -888;
  }

  try {
    {
      // The inner block ends the creator's life before the open action is set and the writer is
      // handed over for saving.
      TPDFCreator creator(writer.get());
      ApplyImagesCreatorSettings(creator, params, source);
      TIMGParams pageParams = params;
      pageParams.PageList.clear();  // the selection is already made
      pageParams.Resize.clear();    // and the size
      for (int32_t n = 1; n <= pages; ++n) {
        const TOCRPage text = ReadOCRPageFile(textStem + std::to_string(n - 1) + ".pdl");
        int font = -1;
        // A page without words gets no font, and font stays -1, which skips the drawing below.
        if (text.Language != -1 && !text.Words.empty())
          font = creator.AddFont(CJKLanguage(text.Language) ? "ms-gothic" : "Arial", 1,
                                 "embedding=true, subsetting=true");
        TPlacedImage placed;
        if (withImages) {
          PlaceImagePage(creator, source, n, pageParams, placed);
        } else {
          pdfraster::TImageInfo info;
          // ReadImageInfo counts pages from 0, while PlaceImagePage takes n counted from 1.
          pdfraster::ReadImageInfo(source, n - 1, info);
          const double xres = info.XResolution > 0 ? info.XResolution : 72;
          const double yres = info.YResolution > 0 ? info.YResolution : 72;
          placed.Width = info.Width / xres * 72;
          placed.Height = info.Height / yres * 72;
          // The size was worked out at 72 to the inch (2480 pixels at 300 dpi give 595.2), so the
          // caller's units are set aside for this one call and then put back.
          creator.Units = 0;
          creator.SetPageSize(float(placed.Width), float(placed.Height));
          creator.Units = params.Units;
        }
        if (font >= 0) {
          // The words are measured from the image's top left corner.
          const double dy = placed.Y + placed.Height - creator.GetPageHeight();
          // Keeps the black fill and the invisible text mode from reaching whatever is drawn next
          // on the page.
          creator.SaveGraphicsState();
          DrawWords(creator, text, font, placed.X, dy);
          creator.RestoreGraphicsState();
        }
        FinishImagePage(creator, pageParams);
        platform::fs::DeleteFile(textStem + std::to_string(n - 1) + ".pdl");
      }
    }
    SetOpenAction(*writer, params);
  } catch (const std::exception& e) {
    WriteLine(e.what());
    return -5;
  }
  // The writer's ownership passes on here; on the earlier returns the unique_ptr destroys it
  // without this call.
  return SaveImagesPDF(std::move(writer));
}

}  // namespace pdftool
