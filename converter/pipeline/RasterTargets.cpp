/*
 * Turns a raster job's settings into Ghostscript switches and a text of image options, and after
 * rendering brings the pages into the output folder. PlanRasterTarget comes first: it fixes the
 * names of the rendered files and may change the job's ImageDevice and MPTIFF, so the later steps
 * must see the changed job. FinalImageOptions completes the option text, and an empty text means
 * the rendered files are copied unconverted. DeliverRasterOutput then takes one of three ways: a
 * single multi-page TIFF, a join of separately rendered pages, or page by page with up to four
 * conversions at once. Toolkit results are staged in the work folder and committed from there.
 */
#include "converter/pipeline/RasterTargets.h"

#include "converter/config/JobTicket.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/ResultName.h"
#include "converter/config/Utils.h"
#include "converter/kernel/JobEnd.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/Toolkit.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/text.h"

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace pipeline {

namespace text = platform::text;
namespace fs = platform::fs;
using config::OutputFormat;

namespace {

// Blanks alone count as not given, so a setting of spaces never yields a switch without a value.
bool Set(const std::string& v) { return !text::Trim(v).empty(); }

// "w x h" as given: unlike resolutions, a "0" stays, so that "0x0" still
// counts as a page size that asks for options.
void SplitPaperSize(const std::string& size, std::string& w, std::string& h) {
  // Leaves w and h untouched, so the caller must pass them in empty for "default" to mean no page
  // size.
  if (text::SameText(text::Trim(size), "default")) return;
  const size_t x = size.find_first_of("xX");
  // Without an "x" the whole text becomes the width and the height stays empty: "612" gives 612
  // and nothing.
  w = text::Trim(size.substr(0, x));
  h = x == std::string::npos ? std::string() : text::Trim(size.substr(x + 1));
}

// "-oc <compression> -color <colour>" of a TIFF device, empty for others.
std::string TiffDeviceFormat(const std::string& device, int32_t dithering) {
  // Compares in lower case because FinalImageOptions passes the device as the job spells it. An
  // unknown device gives an empty text, which the callers take as no format words.
  const std::string d = text::LowerCase(device);
  if (d == "tiff24nc") return "-oc none -color rgb8";
  if (d == "tiff32nc") return "-oc none -color cmyk8";
  if (d == "tiffgray") return "-oc none -color gray8";
  static const std::pair<const char*, const char*> kBilevel[] = {
      {"tiffg4", "g4"}, {"tiffcrle", "faxrle"}, {"tiffg3", "g3"}, {"tiffg32d", "g32d"}, {"tifflzw", "lzw"},
      {"tiffpack", "packbits"}};
  // The bilevel devices differ only in compression, so they share the dithering words: "tiffcrle"
  // gives "-oc faxrle -color dither -dithermethod" and the method's name.
  for (const auto& [dev, oc] : kBilevel)
    if (d == dev) return std::string("-oc ") + oc + " -color dither -dithermethod " + config::DitherMethodName(dithering);
  return {};
}

std::string TiffFormatText(const std::string& device, int32_t dithering) {
  const std::string format = TiffDeviceFormat(device, dithering);
  return format.empty() ? format : "-of tif " + format + " ";
}

// The size parts shared by the BMP, PCX and PNG option texts.
std::string SizeParts(const config::JobOptions& job, const std::string& w, const std::string& h,
                      const std::string& x, const std::string& y) {
  // Each part starts with a blank, so the result can follow "-of png" directly. The resolution is
  // written only when both halves are known, while "-al" is always there; the text is therefore
  // never empty.
  std::string o;
  if (Set(w)) o += " -w " + w;
  if (Set(h)) o += " -h " + h;
  if (Set(x) && Set(y)) o += " -xres " + x + " -yres " + y;
  if (job.ScalePage) o += " -scale";
  if (job.ConstrainProportions) o += " -proportional";
  return o + " -al " + text::IntToStr(job.PlaceContentIn);
}

// Used only for the size estimate: a missing, unreadable or non-positive resolution counts as 72,
// which makes one pixel per point.
int32_t ResolutionNumber(const std::string& v) {
  auto n = text::TryStrToInt(text::Trim(v));
  return n && *n > 0 ? int32_t(*n) : 72;
}

}  // namespace

RasterPlan PlanRasterTarget(config::JobOptions& job, int32_t pageCount) {
  RasterPlan plan;
  const auto format = job.JobType.Format();
  plan.outputExtension = config::OutputExtension(job.JobType);
  plan.imageTempFolder = job.WorkFolder + "tmp/";
  SplitPaperSize(job.DocumentPaperSize, plan.width, plan.height);
  const std::string& w = plan.width;
  const std::string& h = plan.height;
  std::string x, y;
  config::SplitResolution(job.DocumentResolution, x, y);

  config::TWordList media;
  // Zero parts give no switch: "612x792" yields a fixed width of 612 and a height of 792, while
  // "0x0" leaves media empty. For most formats the list only decides pageSize, since the toolkit
  // does the sizing; the default case below is the one that hands it to Ghostscript.
  if (Set(w) && w != "0") {
    media = {"-dFIXEDMEDIA", "-dDEVICEWIDTH=" + w};
    if (Set(h) && h != "0") media.push_back("-dDEVICEHEIGHT=" + h);
  } else if (Set(h) && h != "0") {
    media.push_back("-dDEVICEHEIGHT=" + h);
  }
  const bool pageSize = !media.empty();
  config::TWordList resolution;
  if (Set(job.DocumentResolution)) resolution.push_back("-r" + text::Trim(job.DocumentResolution));

  plan.renderedFile = plan.imageTempFolder + config::NameResult(job).WithBase(kOrigNamePlaceholder);

  config::TWordList& s = plan.switches;
  // Ghostscript takes 1, 2 or 4 bits here, so the setting 3 becomes 4. Any value outside 1 to 3
  // writes no switch and leaves the renderer's default.
  if (job.TextAlphaBits >= 1 && job.TextAlphaBits <= 3)
    s.push_back("-dTextAlphaBits=" + text::IntToStr(job.TextAlphaBits == 3 ? 4 : job.TextAlphaBits));
  if (job.GraphicsAlphaBits >= 1 && job.GraphicsAlphaBits <= 3)
    s.push_back("-dGraphicsAlphaBits=" + text::IntToStr(job.GraphicsAlphaBits == 3 ? 4 : job.GraphicsAlphaBits));
  if (job.Interpolate == 1) s.push_back("-dDOINTERPOLATE");
  else if (job.Interpolate == 2) s.push_back("-dDONOINTERPOLATE");
  if (job.UseCIEColor) s.push_back("-dUseCIEColor");

  auto add = [&s](const config::TWordList& words) { s.insert(s.end(), words.begin(), words.end()); };
  // The device as the job named it, kept apart because the cases below overwrite job.ImageDevice
  // while later tests still need the first name.
  const std::string device = text::LowerCase(job.ImageDevice);
  std::string& o = plan.imageOptions;
  // A text outside the list takes the way of PSD: the job's own device.
  switch (format.value_or(OutputFormat::PSD)) {
    case OutputFormat::JPG:
      s.push_back("-sDEVICE=" + job.ImageDevice);
      add(resolution);
      s.push_back("-dJPEGQ=" + text::IntToStr(job.JPGQuality));
      if (pageSize) o = "-of jpg -qual " + text::IntToStr(job.JPGQuality) + SizeParts(job, w, h, x, y);
      break;
    case OutputFormat::FAX:
      // The setting counts from 0 and the switch from 1, so FillOrder 0 becomes "-dFillOrder=1".
      s.insert(s.end(), {"-dFillOrder=" + text::IntToStr(job.FillOrder + 1), "-dAdjustWidth=1",
                         "-sDEVICE=" + job.ImageDevice});
      add(resolution);
      plan.mptiff = job.MPTIFF;
      // One file holds all pages, so it gets a unique name directly in the work folder instead of
      // a page name in the temporary image folder.
      if (job.MPTIFF) plan.renderedFile = platform::ids::UniqueName(job.WorkFolder, plan.outputExtension);
      break;
    case OutputFormat::TIF: {
      // The TIFF parts end with a blank instead of starting with one, because more words may be
      // appended below. For the lzw and zip names TiffFormatText returns nothing, so the zip words
      // added later are not doubled.
      if (pageSize) {
        if (Set(w)) o += "-w " + w + " ";
        if (Set(h)) o += "-h " + h + " ";
        if (Set(x) && Set(y)) o += "-xres " + x + " -yres " + y + " ";
        if (job.ScalePage) o += "-scale ";
        if (job.ConstrainProportions) o += "-proportional ";
        o += "-al " + text::IntToStr(job.PlaceContentIn) + " " + TiffFormatText(device, job.DitheringMethod);
      }
      static const std::pair<const char*, const char*> kSubstitutes[] = {
          {"tiff24", "rgb8"}, {"tiff32", "cmyk8"}, {"tiffgray", "gray8"}};
      // These names stand for a plain device plus a compression: "tiff24zip" renders on "tiff24nc"
      // with LZW, and the option text then has the toolkit recompress to zip with rgb8. A zip job
      // thus gets a conversion even without a page size, while an lzw job needs none.
      for (const auto& [base, color] : kSubstitutes) {
        const std::string b(base);
        if (device == b + "lzw" || device == b + "zip") {
          job.ImageDevice = b == "tiffgray" ? b : b + "nc";
          s.push_back("-sCompression=lzw");
          if (device == b + "zip") o += std::string("-of tif -oc zip -color ") + color + " ";
        }
      }
      if (Set(o)) o += "-fo " + config::FillOrderName(job.FillOrder) + " ";
      s.push_back("-dFillOrder=" + text::IntToStr(job.FillOrder + 1));
      if (pageSize) s.push_back("-dAdjustWidth=0");
      s.push_back("-sDEVICE=" + job.ImageDevice);
      add(resolution);
      const bool colourDevice = device == "tiff24lzw" || device == "tiff24zip" || device == "tiff32lzw" ||
                                device == "tiff32zip";
      if (job.MPTIFF && colourDevice) {
        // Estimates the uncompressed size on a 612 by 792 point page at 3 bytes a pixel. At 300
        // dpi a page is 2550 x 3300 x 3 = 25,245,000 bytes, so 59 pages stay below the limit and
        // 60 pages (1,514,700,000) are split. An unknown page count below 1 counts as one page.
        const double estimate = (ResolutionNumber(x) / 72.0 * 612) * (ResolutionNumber(y) / 72.0 * 792) * 3 *
                                std::max(pageCount, 1);
        if (estimate > kMultiPageTiffLimit) {
          plan.split = true;
          // Cleared so that the lines below choose no single file; split keeps the memory that one
          // file was asked for, and "%d" makes Ghostscript write a file for each page.
          job.MPTIFF = false;
          plan.renderedFile = plan.imageTempFolder + std::string(kOrigNamePlaceholder) + "%d" + plan.outputExtension;
        }
      }
      // Read after the size check, so split and mptiff are never both set and delivery can test
      // them one after the other.
      plan.mptiff = job.MPTIFF;
      if (job.MPTIFF) plan.renderedFile = platform::ids::UniqueName(job.WorkFolder, plan.outputExtension);
      break;
    }
    case OutputFormat::BMP:
      s.push_back("-sDEVICE=" + job.ImageDevice);
      add(resolution);
      if (pageSize) {
        o = SizeParts(job, w, h, x, y);
        if (device == "bmp16") o += " -color \"indexed16\"";
        else if (device == "bmp256") o += " -color \"indexed256\"";
        else if (device == "bmpgray") o += " -color \"gray\"";
      }
      break;
    case OutputFormat::PCX:
      // With a page size the pages are rendered on the matching PNG device and the toolkit makes
      // the PCX; without one Ghostscript's own PCX device is kept. "pcxcmyk" has no entry in the
      // map and stays as it is.
      if (pageSize) {
        static const std::pair<const char*, const char*> kMap[] = {
            {"pcx24b", "png16m"}, {"pcx256", "png256"}, {"pcx16", "png16"}, {"pcxgray", "pnggray"},
            {"pcxmono", "pngmono"}};
        for (const auto& [from, to] : kMap)
          if (device == from) job.ImageDevice = to;
        const std::string mapped = text::LowerCase(job.ImageDevice);
        o = "-of pcx" + SizeParts(job, w, h, x, y);
        if (mapped == "png16") o += " -color \"indexed16\"";
        else if (mapped == "png256") o += " -color \"indexed256\"";
        else if (mapped == "pnggray") o += " -color \"gray\"";
        else if (mapped == "pcxcmyk") o += " -color \"cmyk\"";
      }
      s.push_back("-sDEVICE=" + job.ImageDevice);
      add(resolution);
      break;
    case OutputFormat::PNG:
    case OutputFormat::GIF:
      s.push_back("-sDEVICE=" + job.ImageDevice);
      add(resolution);
      if (pageSize) {
        o = "-of png" + SizeParts(job, w, h, x, y);
        if (device == "png16") o += " -color \"indexed16\"";
        else if (device == "png256") o += " -color \"indexed256\"";
      }
      break;
    default:  // PSD, PXL and any other image type
      s.push_back("-sDEVICE=" + job.ImageDevice);
      add(media);
      add(resolution);
      break;
  }
  // Must follow the switch above, because several cases replace renderedFile.
  s.push_back("-sOutputFile=" + plan.renderedFile);
  // Stays last: Ghostscript reads the words after "-c" as PostScript until the next option, so an
  // input file added behind it needs an option such as "-f" before it.
  if (job.UseWTS) s.insert(s.end(), {"-c", "<< /UseWTS true >> setuserparams"});
  return plan;
}

// Expects the job as PlanRasterTarget left it, since the TIFF format words depend on the
// substituted device.
std::string FinalImageOptions(const config::JobOptions& job, const RasterPlan& plan) {
  const auto format = job.JobType.Format();
  std::string o = plan.imageOptions;
  // These two are delivered just as rendered, whatever the page size says.
  if (format == OutputFormat::PSD || format == OutputFormat::PXL) return {};
  if (format == OutputFormat::FAX) {
    const std::string tiff = TiffDeviceFormat(job.ImageDevice, job.DitheringMethod);
    // Built anew, without the plan's options, and never empty, so a fax is converted even when no
    // page size was given.
    o = "-of tif -minis white" + (tiff.empty() ? tiff : " " + tiff) + " -fo " +
        config::FillOrderName(job.FillOrder);
    if (Set(plan.width)) o += " -w " + plan.width;
    if (Set(plan.height)) o += " -h " + plan.height;
  } else if ((Set(plan.width) || Set(plan.height)) && !Set(o)) {
    // Reached when a size was given but the plan wrote no options, as with "0x0": a PNG job then
    // gets "-of png end", a conversion without resizing.
    const std::string name = format ? std::string(config::OutputFormatText(*format)) : job.JobType.Text();
    o = format == OutputFormat::TIF
            ? TiffFormatText(job.ImageDevice, job.DitheringMethod) + " -fo " + config::FillOrderName(job.FillOrder)
            : "-of " + text::LowerCase(name);
  }
  return Set(o) ? text::Trim(o) + " end" : std::string();
}

int32_t CommitWorkResult(const config::JobOptions& job, const std::string& staged, const std::string& destination) {
  std::string why;
  const bool committed = kernel::CopyResult(staged, destination, &why, ResultFolderBase(job));
  // Removed before the outcome is looked at, so a failed commit leaves no staged file behind and
  // cannot be repeated from it.
  fs::DeleteFile(staged);
  if (committed) return 0;
  platform::log::Line("Unable to write the result: " + why);
  return kResultCopyFailed;
}

int32_t WriteResultInWork(const config::JobOptions& job, const std::string& destination,
                          const std::function<int32_t(const std::string&)>& writer) {
  const std::string work = fs::IncludeTrailingSlash(job.WorkFolder);
  if (IsWorkFile(destination, work)) return writer(destination);
  // The staged name keeps the destination's extension. When the writer fails, the staged file is
  // dropped and an earlier result at the destination stays untouched.
  const std::string staged = platform::ids::UniqueName(work, fs::ExtractFileExt(destination));
  const int32_t code = writer(staged);
  if (code != 0) {
    fs::DeleteFile(staged);
    return code;
  }
  return CommitWorkResult(job, staged, destination);
}

int32_t DeliverRasterOutput(const config::JobOptions& job, const RasterPlan& plan, const std::string& options,
                            const std::function<int32_t()>& secondsLeft, bool verbose) {
  const bool debug = config::Settings()->Debug && verbose;
  // A TIFF rendered a page a file for its size is joined into one file again.
  config::JobOptions naming = job;
  // PlanRasterTarget cleared MPTIFF for a split job; it is set again in a copy so that the joined
  // file is named as one multi-page TIFF.
  naming.MPTIFF = job.MPTIFF || plan.split;
  const config::ResultName name = config::NameResult(naming);
  const std::string destination = job.OutputFolder + name.FileName();
  int32_t result = 0;
  // Every file goes into the output folder by a commit below the configured
  // folder: the toolkit writes only into the work folder.
  if (plan.mptiff) {
    if (!options.empty()) {
      if (debug) platform::log::Line("Resizing: " + job.InputFile);
      int32_t converted = 0;
      std::string why;
      result = WriteResultInWork(job, destination, [&](const std::string& path) {
        // The toolkit's code is kept apart from result, which may also be a failed commit: only a
        // failed conversion becomes 1, and a failed commit keeps kResultCopyFailed.
        return converted = ToolkitImageCopy(plan.renderedFile, path, options, job.WorkFolder, secondsLeft(), &why);
      });
      if (converted != 0) {
        // Said whatever the debug setting: the job's end line names only a code.
        platform::log::Line("Error resizing image: " + job.InputFile + ErrorTail(converted, why));
        result = 1;
      }
    } else if (!kernel::CopyResult(plan.renderedFile, destination, nullptr, ResultFolderBase(job))) {
      result = kResultCopyFailed;
    }
  } else if (plan.split) {
    if (debug) platform::log::Line("Merging TIFFs: " + job.InputFile);
    int32_t joined = 0;
    std::string why;
    result = WriteResultInWork(job, destination, [&](const std::string& path) {
      return joined = ToolkitJoinTiffs(
                 plan.imageTempFolder + std::string(kOrigNamePlaceholder) + "%d" + plan.outputExtension, path,
                 job.WorkFolder, secondsLeft(), &why);
    });
    if (joined != 0) platform::log::Line("Error merging TIFFs: " + job.InputFile + ErrorTail(joined, why));
    fs::DeleteTree(plan.imageTempFolder);
  } else {
    const std::string& baseName = name.base;
    const std::string work = fs::IncludeTrailingSlash(job.WorkFolder);
    std::vector<std::thread> group;
    std::vector<int32_t> codes;
    std::vector<std::string> reasons;
    // Each converted page waits in the work folder for its commit.
    std::vector<std::pair<std::string, std::string>> converted;  // staged, target
    // Waits for the whole group before committing, since a staged file is complete only when its
    // thread has ended. Commits run here one after another, and the first failure found is the one
    // kept in result.
    auto joinGroup = [&]() {
      for (auto& t : group) t.join();
      group.clear();
      for (const auto& [staged, target] : converted)
        if (CommitWorkResult(job, staged, target) != 0 && result == 0) result = kResultCopyFailed;
      converted.clear();
    };
    // Each image-copy thread writes its own slot; the slots live until every
    // thread has been joined.
    const auto files = config::ListFiles(plan.imageTempFolder, "*" + plan.outputExtension);
    // Sized before the first thread starts; growing the vectors later would move the slots the
    // threads write to.
    codes.assign(files.size(), 0);
    reasons.assign(files.size(), std::string());
    for (size_t i = 0; i < files.size(); ++i) {
      // Asked anew for each page, because waiting for a group uses up time. Pages already started
      // are still joined and committed after the loop.
      const int32_t left = secondsLeft();
      if (left <= 0) {
        result = config::kStillActive;
        break;
      }
      if (config::ApplicationTerminating()) break;
      const std::string source = plan.imageTempFolder + files[i];
      const std::string target =
          job.OutputFolder + text::ReplaceAll(files[i], kOrigNamePlaceholder, baseName);
      if (!options.empty()) {
        const std::string staged =
            IsWorkFile(target, work) ? target : platform::ids::UniqueName(work, plan.outputExtension);
        if (staged != target) converted.emplace_back(staged, target);
        // Only the two result vectors are shared; everything else is captured by value because the
        // loop's variables end before the thread does. The toolkit gets three seconds less than
        // the job has left.
        group.emplace_back([&codes, &reasons, i, source, staged, options, folder = job.WorkFolder, left]() {
          codes[i] = MIMGCopy(source, staged, options, folder, left - 3, &reasons[i]);
        });
        // At most four conversions run at once; a fifth page waits until the whole group is done.
        if (group.size() == 4) joinGroup();
      } else {
        if (!kernel::CopyResult(source, target, nullptr, ResultFolderBase(job))) result = kResultCopyFailed;
        fs::DeleteFile(source);
      }
      config::ProcessMessages();
    }
    // Takes the last, incomplete group and whatever a break left running. It must come before
    // codes is read and before the vectors go, as destroying an unjoined std::thread ends the
    // process.
    joinGroup();
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] != 0) {
        // A page that failed was still committed as its unconverted copy, so this message and the
        // result 1 are what tells it from a good one.
        platform::log::Line("Error resizing image: " + job.InputFile + ErrorTail(codes[i], reasons[i]));
        if (result == 0) result = 1;
      }
    fs::DeleteTree(plan.imageTempFolder);
  }
  // Matters for the single multi-page TIFF, which lies directly in the work folder; in the other
  // two ways the rendered files went with the image folder.
  fs::DeleteFile(plan.renderedFile);
  return result;
}

int32_t MIMGCopy(const std::string& source, const std::string& destination, const std::string& options,
                 const std::string& workFolder, int32_t seconds, std::string* why) {
  const int32_t code = ToolkitImageCopy(source, destination, options, workFolder, seconds, why);
  // An unconverted page still reaches the output; the job is failed by the
  // caller so that nobody takes the copy for the conversion asked for.
  if (code != 0) fs::CopyDocument(source, destination);
  // Comes last because the fallback copy above still reads the source.
  fs::DeleteFile(source);
  return code;
}

}  // namespace pipeline
