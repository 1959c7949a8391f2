// The image parser: kinds by signature, the toolkit words of both routes, and
// real images made by the test into PDF, PDF/A, TIFF and image targets, judged
// by pdfimages, pdfinfo, tiffinfo and identify.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/config/FolderConfig.h"
#include "converter/config/JobTicket.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/Utils.h"
#include "converter/kernel/Kernel.h"
#include "converter/pipeline/ImageParser.h"
#include "platform/fax.h"
#include "platform/spooler.h"
#include "tests/fakes/ScriptedAutomation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>

namespace {

namespace fs = platform::fs;
using pipeline_test::Judge;
using Words = std::vector<std::string>;

// Each case writes a small file and asks for its kind. A known signature beats the extension, so
// PNG bytes in shot.bmp give "png", while twenty plain x characters match no signature and leave
// the choice to the extension, whatever its case. The kinds are normalised: JPEG becomes "jpg",
// TIFF becomes "tif" and wmf is reported as "emf".
TEST(ImageKind, SignatureFirstThenExtension) {
  platform::ids::TempDir dir{"imagekind"};
  struct Case {
    const char* name;
    std::string bytes;
    const char* kind;
  } cases[] = {
      {"shot.bmp", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0'), "png"},
      {"a.dat", "GIF89a" + std::string(16, '\0'), "gif"},
      {"a.dat", "BM" + std::string(16, '\0'), "bmp"},
      {"a.dat", "\xFF\xD8\xFF\xE0" + std::string(16, '\0'), "jpg"},
      {"a.dat", "MM" + std::string(16, '\0'), "tif"},
      {"a.dat", "II*" + std::string(16, '\0'), "tif"},
      {"a.dat", "EPxx" + std::string(16, '\0'), "tif"},
      {"Photo.JPEG", std::string(20, 'x'), "jpg"},
      {"scan.TIFF", std::string(20, 'x'), "tif"},
      {"clip.wmf", std::string(20, 'x'), "emf"},
      {"noext", std::string(20, 'x'), ""},
      {"short.png", "\x89PNG\r\n\x1a\n", ""},  // under 14 bytes: no kind at all
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the detection below opens it.
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(pipeline::DetectImageKind(path), c.kind) << c.name;
    ::unlink(path.c_str());
  }
  // A file that does not exist has no bytes to look at, and its extension still decides, unlike
  // the short file above, which gives an empty kind although its extension is png.
  EXPECT_EQ(pipeline::DetectImageKind(dir / "missing.Tiff"), "tif");
}

TEST(ImageKind, OcrLanguageCodes) {
  // Each pair is the option's index and the code expected for it. The listed indexes end at 20; 21
  // and -1 lie outside and get 9, the same code as index 0.
  const std::pair<int, int> cases[] = {{0, 9}, {1, 5}, {6, 7}, {10, 17}, {15, 25}, {19, 1028}, {20, 2052}, {21, 9}, {-1, 9}};
  for (auto [index, code] : cases) EXPECT_EQ(pipeline::OcrLanguageCode(index), code) << index;
}

TEST(ImageKind, InfoObjectAnswersOrMinusOne) {
  auto log = std::make_shared<fakes::AutomationLog>();
  auto probe = std::make_shared<fakes::ScriptedObject>(log, "probe");
  probe->Returns("getImageInfo", platform::automation::Variant(int64_t{3}));
  {
    // The fake class lives in a block of its own, so that it is gone again before the second half
    // of the test asks without it.
    fakes::ScopedClass cls("Varnel.docprobelib", probe);
    EXPECT_EQ(pipeline::GetImageInfoFromInfoObject("/in/scan.tif", "pages"), 3);
  }
  // The log is compared as a whole: one call of getImageInfo and no other call on the object.
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{"probe.Call getImageInfo"}));
  // Without the class (or when it fails) the answer is -1.
  platform::ids::TempDir empty{"nohive"};
  // Points the registry at an empty folder for the rest of the test, so no class registered
  // elsewhere on the machine can answer in place of the fake.
  tessatest::ScopedEnv hive{"TESSALINE_REGISTRY", empty.path()};
  EXPECT_EQ(pipeline::GetImageInfoFromInfoObject("/in/scan.tif", "pages"), -1);
}

// Maps an output device name to the toolkit's words. The quality appears with the jpeg device and
// the fill order with the tiff devices; the gray and black-and-white tiff devices also get "-minis
// white", which the colour ones do not. Devices without a mapping, here pcx16m and pdfwrite, give
// an empty list and not an error.
TEST(ImageWords, DeviceAndRotationWords) {
  config::JobOptions job;
  job.FillOrder = 1;
  job.JPGQuality = 80;
  job.DitheringMethod = 0;
  // The expected names come from the same config functions the settings use, so this table checks
  // where the words stand and not how the names are spelled.
  const std::string fo = config::FillOrderName(1), dm = config::DitherMethodName(0);
  struct Case {
    const char* device;
    Words words;
  } cases[] = {
      {"bmp16m", {"-of", "bmp", "-color", "rgb8"}},
      {"pcx24b", {"-of", "pcx", "-color", "rgb8"}},
      {"pcx16m", {}},
      {"png256", {"-of", "png", "-color", "indexed256"}},
      {"pngmono", {"-of", "png", "-color", "dither"}},
      {"jpegcmyk", {"-of", "jpg", "-color", "cmyk8", "-qual", "80"}},
      {"tiff24lzw", {"-of", "tif", "-oc", "lzw", "-color", "rgb8", "-fo", fo}},
      {"tiff32nc", {"-of", "tif", "-oc", "none", "-color", "cmyk8", "-fo", fo}},
      {"tiffgray", {"-of", "tif", "-oc", "none", "-color", "gray8", "-fo", fo, "-minis", "white"}},
      {"tiffg4", {"-of", "tif", "-oc", "g4", "-dithermethod", dm, "-color", "dither", "-fo", fo, "-minis", "white"}},
      {"tiffpack", {"-of", "tif", "-oc", "packbits", "-dithermethod", dm, "-color", "dither", "-fo", fo, "-minis", "white"}},
      {"pdfwrite", {}},
  };
  // One job serves all cases and just its device changes, so an option that does not belong to a
  // device must be left out by the function itself.
  for (const Case& c : cases) {
    job.ImageDevice = c.device;
    EXPECT_EQ(pipeline::ImageDeviceWords(job), c.words) << c.device;
  }
  // Rotation 1 gives a turn of ">90" and 4 gives "<-90"; 5 is outside the range with words and
  // adds nothing to the call.
  EXPECT_EQ(pipeline::RotationWords(1), (Words{"-rotate", ">90"}));
  EXPECT_EQ(pipeline::RotationWords(4), (Words{"-rotate", "<-90"}));
  EXPECT_EQ(pipeline::RotationWords(5), Words{});
}

// Fills one job with options from each group and compares the complete word list, so order counts
// as well as content. Several values are translated on the way: compatibility level 5 becomes
// version 7, magnification 6 becomes 25, the A4 landscape form becomes 842x595, and OCR language 5
// becomes 12.
TEST(ImageWords, ImagesToPdfWordsForEveryOptionGroup) {
  config::JobOptions job;
  job.JobType = "PDF";
  // The creator holds a blank and quotes and must come out as one word, unchanged: the words are a
  // list of arguments, not a shell line, so nothing is quoted or escaped.
  job.PDFCreator = "Creator \"x\"";
  job.CompatibilityLevel = 5;
  job.Title = "T";
  job.Keywords = "K";
  job.HideToolBar = job.CenterWindow = true;
  job.DocOpenMagnification = 6;
  job.Linearize = true;
  job.PaperFormName = "A4-landscape";
  job.ScalePage = job.ConstrainProportions = true;
  job.PlaceContentIn = 2;
  job.ProcessColorModel = 2;
  job.DocumentResolution = "300";
  job.DocOpenAtPage = 1;
  job.EncryptPDF = true;
  job.EncryptMethod = 3;
  job.EncryptMeta = true;
  job.OwnerPwd = "own secret";
  job.UserPwd = "usr";
  // These four settings are folded into the single permission word "qscad" expected below.
  job.PrintingAllowed = 1;
  job.ContentCopying = 0;
  job.ContentAccess = 1;
  job.ChangesAllowed = 2;
  // Colour images with method 3 give "-ci jpg" with quality 50, while mono compression switched
  // off still produces a word, "-mi none", and is not just left out.
  job.CompressColorImages = true;
  job.ColorCompressMethod = 3;
  job.CompressMonoImages = false;
  // Rotation and OCR are options of the parser and not of the job, so they travel in an entry of
  // aparsers under the parser's id. Rotate 3 comes out as "-or 5", and AutoRotate as "-ar True"
  // together with "-as False".
  config::TParserInfo entry;
  entry.ParserID = config::ParserId("IMAGE/OCR");
  entry.ImageConfig.Rotate = 3;
  entry.ImageConfig.OCR = true;
  entry.ImageConfig.OCRlang = 5;
  entry.ImageConfig.AutoRotate = true;
  job.aparsers.push_back(entry);
  const Words expected{"f11", "in.png", "out.pdf", "-creator", "Creator \"x\"", "-ver", "7", "-title", "T",
                       "-keywords", "K", "-hidetoolbar", "-centerwindow", "-openmagn", "25", "-lin", "-page",
                       "842x595", "-units", "4", "-fp", "-proportional", "-al", "2", "-gray", "-or", "5", "-ocr",
                       "-ocrlang", "12", "-ar", "True", "-as", "False", "-docres", "300", "-openatpage", "1",
                       "-pagemode", "0", "-pagelayout", "0", "-aes", "-owner", "own secret", "-user", "usr",
                       "-perms", "qscad", "-ci", "jpg", "-cq", "50", "-ii", "zip", "-mi", "none", "end"};
  const Words got = pipeline::ImageToPdfCall("in.png", "out.pdf", job, "").words;
  EXPECT_EQ(got, expected);

  // Magnification 0 of an image opens at the image's own code 2; encryption
  // moves to the stamp step when a stamp file exists; other targets get only
  // the creator.
  job.DocOpenMagnification = 0;
  // The same job is changed and used again, so all options not set here keep their earlier values.
  // Encryption method 0 now gives "-rc4" where 3 gave "-aes", and the permission word becomes
  // "pa".
  job.EncryptMethod = 0;
  job.NotPrint = job.NotAdd = true;
  job.CompressMonoImages = true;
  job.MonoCompressMethod = 1;
  const Words w = pipeline::ImageToPdfCall("in.png", "out.pdf", job, "").words;
  // Finds a word's position; the value belonging to an option is the word right after it, hence
  // the "+ 1" in the checks.
  const auto at = [&](const std::string& word) { return std::find(w.begin(), w.end(), word); };
  ASSERT_NE(at("-openmagn"), w.end());
  EXPECT_EQ(*(at("-openmagn") + 1), "2");
  EXPECT_EQ(*(at("-perms") + 1), "pa");
  EXPECT_EQ(*(at("-rc4")), "-rc4");
  EXPECT_EQ(*(at("-mi") + 1), "zip");
  job.JobType = "TIF";
  EXPECT_EQ(pipeline::ImageToPdfCall("in.png", "out.pdf", job, "").words,
            (Words{"f11", "in.png", "out.pdf", "-creator", "Creator \"x\"", "end"}));
}

// ---- real runs ---------------------------------------------------------------------
class ImageRun : public pipeline_test::PipelineInstallation {
protected:
  void SetUp() override {
    // The base class goes first, because the lines below write into the folders root_ and dir_
    // name; TearDown undoes the steps in the opposite order.
    PipelineInstallation::SetUp();
    kernel::SetConverterStarted(true);
    // The real toolkit, with each call's words and secret variables recorded
    // (its temporary folder apart).
    std::ofstream(root_ + "modules/vrimg")
        << "#!/bin/bash\n{ echo '[call]'; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done;"
           " env | grep '^VRIMG_' | sed 's/^/env=/'; } >> " << dir_ / "toolkit.log" << "\n"
        << "echo \"$1 tmp=$TMPDIR\" >> " << dir_ / "toolkit-tmp.log" << "\n"
        << "exec " TESSA_VRIMG_PROGRAM " \"$@\"\n";
    // A file made by a stream has no execute bit, and without it the wrapper could not be started
    // in the toolkit's place.
    ASSERT_EQ(::chmod((root_ + "modules/vrimg").c_str(), 0755), 0);
  }
  void TearDown() override {
    kernel::SetConverterStarted(false);
    // Drops the recording service set by the fax test. It stands here and not in that test because
    // TearDown also runs when an ASSERT ends a test early.
    platform::fax::SetCurrent(nullptr);
    PipelineInstallation::TearDown();
  }
  // An image made by convert in the input folder.
  std::string Image(const std::string& name, const Words& convertArgs) {
    // The slash operator binds before the plus, so the folder path is built first and the name is
    // appended to it. The extension in the name selects the format convert writes.
    const std::string path = dir_ / "in/" + name;
    Words argv{"/usr/bin/convert"};
    argv.insert(argv.end(), convertArgs.begin(), convertArgs.end());
    argv.push_back(path);
    int status = 0;
    const std::string out = Judge(argv, &status);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns a string. A failed convert therefore marks the test but the path
    // is still returned.
    EXPECT_EQ(status, 0) << out;
    return path;
  }
  // Builds a ready-to-run job for a document that already lies in the input folder. Tests change
  // the returned copy before passing it to RunJob.
  config::JobOptions ImageJob(const std::string& type, const std::string& document) {
    auto job = Job(type, document);
    job.WorkFolder = dir_ / ("work/" + std::to_string(++jobs_) + "/");  // the kernel removes each
    EXPECT_TRUE(fs::ForceDirectories(job.WorkFolder, 0700));
    // The job works on a copy in its work folder, so the toolkit's arguments name this path and
    // not the one in the input folder; the log checks compare with job.DocumentFile for that
    // reason.
    job.DocumentFile = job.WorkFolder + fs::ExtractFileName(document);
    EXPECT_TRUE(fs::CopyFile(document, job.DocumentFile));
    job.InputFolder = dir_ / "in/";
    job.ParserID = config::ParserId("IMAGE/OCR");
    // Without a suffix the result carries the document's base name, for example red.png becomes
    // red.pdf. With the creator cleared too, the PDF shows the parser's own default creator, which
    // the first real run looks for.
    job.FileNameSuffix.clear();
    job.PDFCreator.clear();
    job.CompressColorImages = true;
    job.ColorCompressMethod = 6;
    config::TParserInfo image;
    image.ParserID = config::ParserId("IMAGE/OCR");
    image.ParserTimeout = 120;
    config::TParserInfo pspdf;
    pspdf.ParserID = config::ParserId("PSPDF");
    pspdf.ParserTimeout = 120;
    // The image entry is stored twice, in aparsers and in ParserInfo, as separate copies. A later
    // change to one does not reach the other, which is why the rotation test sets both.
    job.aparsers = {image, pspdf};
    job.ParserInfo = image;
    return job;
  }
  // Runs a job through the kernel as a parser thread and returns its result code, 0 for success.
  // The caller's job is not altered; a test that wants to see the job as the thread left it passes
  // filed.
  int32_t RunJob(const config::JobOptions& job, config::JobOptions* filed = nullptr) {
    auto thread = std::make_shared<pipeline::TImageThread>(job);
    kernel::StartParserThread(thread, config::ParserId("IMAGE/OCR"));
    // The wait must come before the lines below: the thread's Job and ResultCode are final only
    // once it has ended.
    EXPECT_TRUE(kernel::WaitForJobThreads(std::chrono::seconds(120)));
    if (filed) *filed = thread->Job;
    return thread->ResultCode.load();
  }
  // Empty while no toolkit ran (a PDF is read in process).
  std::string ToolkitLog() const { return tessatest::TryReadWholeFile(dir_ / "toolkit.log").value_or(""); }
  // Numbers the work folders. gtest makes a new fixture for each test, so counting starts again at
  // work/1/.
  int jobs_ = 0;
};

TEST_F(ImageRun, ImagesBecomePdfAndPdfaJudgedByPdfimagesAndPdfinfo) {
  struct Case {
    const char* name;
    Words convert;
    const char* target;
    const char* pages;
    const char* imageSize;  // "width height" in pdfimages -list
  } cases[] = {
      {"red.png", {"-size", "200x100", "xc:red"}, "PDF", "1", " 200   100 "},
      {"photo.jpg", {"-size", "120x80", "gradient:blue-yellow"}, "PDFA", "1", " 120    80 "},
      {"three.tif", {"-size", "64x48", "xc:white", "xc:gray", "xc:black"}, "PDF", "3", "  64    48 "},
      {"anim.gif", {"-size", "50x40", "xc:green"}, "PDF", "1", "  50    40 "},
      {"bitmap.bmp", {"-size", "30x20", "xc:blue"}, "PDF", "1", "  30    20 "},
      {"really-png.bmp", {"-size", "90x70", "xc:orange", "png:"}, "PDF", "1", "  90    70 "},
  };
  for (const Case& c : cases) {
    // "png:<path>" makes convert write PNG whatever the name says.
    Words args = c.convert;
    // Names the document and, through ChangeFileExt, the expected result, so really-png.bmp must
    // arrive as really-png.pdf.
    std::string name = c.name;
    std::string doc;
    if (args.back() == "png:") {
      args.pop_back();
      doc = dir_ / "in/" + name;
      Image("tmp.png", args);
      // The picture is made under a .png name and then renamed, which leaves PNG bytes behind a
      // .bmp extension: the parser has to go by the signature here too.
      ASSERT_EQ(::rename((dir_ / "in/tmp.png").c_str(), doc.c_str()), 0);
    } else {
      doc = Image(name, args);
    }
    auto job = ImageJob(c.target, doc);
    ASSERT_EQ(RunJob(job), 0) << name << "\n" << ToolkitLog();
    const std::string pdf = dir_ / "out/" + fs::ChangeFileExt(name, ".pdf");
    ASSERT_TRUE(fs::FileExists(pdf)) << name;
    const std::string info = Judge({"/usr/bin/pdfinfo", pdf});
    // The line break after the count is part of the search, so an expected 1 cannot be satisfied
    // by a count of 10.
    EXPECT_NE(info.find(std::string("Pages:           ") + c.pages + "\n"), std::string::npos) << name << info;
    EXPECT_NE(info.find("Creator:         Varnel Tessaline - IMAGE/OCR parser"), std::string::npos) << info;
    const std::string images = Judge({"/usr/bin/pdfimages", "-list", pdf});
    EXPECT_NE(images.find(c.imageSize), std::string::npos) << name << "\n" << images;
    // A PDF/A file declares its part in its XMP metadata, which pdfinfo prints with -meta.
    if (std::string(c.target) == "PDFA") {
      EXPECT_NE(Judge({"/usr/bin/pdfinfo", "-meta", pdf}).find("pdfaid:part"), std::string::npos) << name;
    }
  }
  // The wrapper appends to the log, so this one check after the loop covers the calls of all six
  // jobs.
  EXPECT_EQ(ToolkitLog().find("arg=f13"), std::string::npos);  // every kind was readable
}

TEST_F(ImageRun, ImageTargetsTakeTheDirectRouteWithExactWords) {
  const std::string gif = Image("logo.gif", {"-size", "80x60", "xc:white", "-fill", "black", "-draw", "rectangle 10,10 40,40"});
  auto job = ImageJob("TIF", gif);
  job.ImageDevice = "tiffg4";
  job.MPTIFF = true;
  job.FillOrder = 1;
  job.DocumentResolution = "200";
  // Set in both copies of the parser entry, since ImageJob has already duplicated it.
  job.aparsers[0].ImageConfig.Rotate = 1;
  job.ParserInfo.ImageConfig.Rotate = 1;
  ASSERT_EQ(RunJob(job), 0) << ToolkitLog();
  const std::string tif = dir_ / "out/logo.tif";
  const std::string tiff = Judge({"/usr/bin/tiffinfo", tif});
  EXPECT_NE(tiff.find("CCITT Group 4"), std::string::npos) << tiff;
  // The source is 80 wide and 60 high, so after the turn the width is 60 and the length 80.
  EXPECT_NE(tiff.find("Image Width: 60 Image Length: 80"), std::string::npos) << tiff;  // turned a quarter
  // The toolkit writes into the work folder; the picture is committed into
  // the output folder from there.
  const std::string log = ToolkitLog();
  // Finds the third word of the f0 call. The inner search stops at the line break before the
  // document's word, the "+ 1" steps past it so that the outer search finds the next word, and the
  // "+ 5" skips the line break and "arg=" to reach the path itself.
  const size_t third = log.find("\narg=", log.find("\narg=", log.find("arg=f0")) + 1) + 5;
  const std::string staged = log.substr(third, log.find('\n', third) - third);
  EXPECT_TRUE(staged.starts_with(job.WorkFolder) && staged.ends_with(".tif")) << log;
  // The staged name cannot be known beforehand, so it is taken from the log and put back in here;
  // all other words are fixed. The resolution, 200, is given for both axes, and the words from the
  // second "-of" on are those the device test expects for tiffg4, followed by the rotation.
  const std::string expected = "arg=f0\narg=" + job.DocumentFile + "\narg=" + staged +
                               "\narg=-of\narg=tif\narg=-xres\narg=200\narg=-yres\narg=200\narg=-al\narg=0\n"
                               "arg=-of\narg=tif\narg=-oc\narg=g4\narg=-dithermethod\narg=" +
                               config::DitherMethodName(0) + "\narg=-color\narg=dither\narg=-fo\narg=" +
                               config::FillOrderName(1) + "\narg=-minis\narg=white\narg=-rotate\narg=>90\narg=end\n";
  // Equality of the whole log also proves that there was a single toolkit call and that no VRIMG_
  // variable was set for it.
  EXPECT_EQ(ToolkitLog(), "[call]\n" + expected);

  const std::string png = Image("small.png", {"-size", "40x30", "xc:red"});
  job = ImageJob("PNG", png);
  job.ImageDevice = "pnggray";
  // The suffix goes between base name and extension, so small.png with "-x" is expected as
  // small-x.png.
  job.FileNameSuffix = "-x";
  ASSERT_EQ(RunJob(job), 0) << ToolkitLog();
  EXPECT_EQ(Judge({"/usr/bin/identify", "-format", "%m %w %h %[colorspace]", dir_ / "out/small-x.png"}), "PNG 40 30 Gray")
      << ToolkitLog();
}

// Picture results below a keep-structure subfolder of the output folder,
// by every road (the direct conversion, pages converted one by one, one
// multi-page TIFF resized, pages copied as rendered): the toolkit writes only
// into the work folder, and the commit enters the subfolder from the output
// folder's descriptor, so a subfolder that is a link is never written
// through, and each earlier result is replaced whole.
TEST_F(ImageRun, PictureResultsReachTheOutputFolderOnlyByTheirCommit) {
  // The documents as dropped anew for each run (the end of a job removes
  // its input).
  const std::string gif = Image("logo.gif", {"-size", "80x60", "xc:white"});
  const std::string pdf = TwoPagePdf("pages.pdf");
  ASSERT_TRUE(fs::ForceDirectories(dir_ / "kept/"));
  for (const std::string& d : {gif, pdf}) ASSERT_TRUE(fs::CopyFile(d, dir_ / "kept/" + fs::ExtractFileName(d)));
  struct Case {
    const char* name;
    std::string document;
    const char* type;
    const char* device;
    const char* size;
    bool mptiff;
    const char* judged;  // identify's format of each result
  } cases[] = {
      {"direct", gif, "TIF", "tiffg4", "", true, "TIFF"},
      {"pages resized", pdf, "JPG", "jpeg", "60x80", false, "JPEG"},
      {"one tiff resized", pdf, "TIF", "tiffg4", "60x80", true, "TIFF"},
      {"pages copied", pdf, "PNG", "png16m", "", false, "PNG"},
  };
  const std::string victim = dir_ / "victim/";
  ASSERT_TRUE(fs::ForceDirectories(victim, 0700));
  // A known file in the link's target: the folder listing must still be exactly this one name
  // after the refused run.
  tessatest::WriteWholeFile(victim + "keep.txt", "kept");
  // Kept without a trailing slash, because symlink and unlink below have to act on the link
  // itself; with a slash the path would be resolved through it. The slash is added where the job
  // needs a folder.
  const std::string share = dir_ / "out/share";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run a job of its own (the end of a job removes its work folder).
    const auto job = [&] {
      EXPECT_TRUE(fs::CopyFile(dir_ / "kept/" + fs::ExtractFileName(c.document), c.document));
      auto j = ImageJob(c.type, c.document);
      j.ImageDevice = c.device;
      j.DocumentResolution = "50";
      j.DocumentPaperSize = c.size;
      j.MPTIFF = c.mptiff;
      j.OutputFolderBase = dir_ / "out/";
      j.OutputFolder = share + "/";
      return j;
    };
    // The subfolder is a link: nothing is written through it.
    ASSERT_EQ(::symlink(victim.c_str(), share.c_str()), 0);
    // Starts a new log for each case, so the search for the output folder's path looks at this
    // case's calls alone.
    std::filesystem::remove(dir_ / "toolkit.log");
    EXPECT_NE(RunJob(job()), 0) << ToolkitLog();
    EXPECT_EQ(tessatest::FolderEntries(victim), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ToolkitLog().find("arg=" + share), std::string::npos) << ToolkitLog();
    ASSERT_EQ(::unlink(share.c_str()), 0);
    // A real subfolder: the results arrive; run again over results made
    // unreadable, each is replaced by a whole picture.
    for (int run = 0; run < 2; ++run) {
      // The first run creates the results; the second meets files holding just "old" and must
      // replace them.
      ASSERT_EQ(RunJob(job()), 0) << ToolkitLog();
      const std::vector<std::string> results = tessatest::FolderEntries(share);
      ASSERT_FALSE(results.empty());
      for (const std::string& r : results) {
        // identify prints one line for each frame, so a multi-page TIFF yields its format several
        // times; comparing the start of the text accepts any number of pages.
        EXPECT_EQ(Judge({"/usr/bin/identify", "-format", "%m\n", share + "/" + r}).substr(0, std::strlen(c.judged)),
                  c.judged)
            << r;
        if (run == 0) tessatest::WriteWholeFile(share + "/" + r, "old");
      }
      EXPECT_EQ(ToolkitLog().find("arg=" + share), std::string::npos) << ToolkitLog();
    }
    // The next case creates its link under the same path, and symlink fails when something already
    // exists there.
    std::filesystem::remove_all(share);
  }
}

// The wrapper logs arguments as "arg=" and the toolkit's own variables as "env=", so the log shows
// by which way a password travelled. Both passwords must be missing from the first kind and
// present in the second.
TEST_F(ImageRun, PasswordsTravelOnlyInVariables) {
  const std::string png = Image("secret.png", {"-size", "20x20", "xc:red"});
  auto job = ImageJob("PDF", png);
  job.EncryptPDF = true;
  job.EncryptMethod = 3;
  job.OwnerPwd = "Owner pass";
  job.UserPwd = "userpw";
  ASSERT_EQ(RunJob(job), 0) << ToolkitLog();
  const std::string log = ToolkitLog();
  EXPECT_EQ(log.find("arg=Owner pass"), std::string::npos) << log;
  EXPECT_EQ(log.find("arg=userpw"), std::string::npos) << log;
  EXPECT_NE(log.find("env=VRIMG_OWNER=Owner pass"), std::string::npos) << log;
  EXPECT_NE(log.find("env=VRIMG_USER=userpw"), std::string::npos) << log;
  int status = 0;
  // qpdf answers this question by its exit status: 0 means the file cannot be opened without a
  // password.
  Judge({"/usr/bin/qpdf", "--requires-password", dir_ / "out/secret.pdf"}, &status);
  EXPECT_EQ(status, 0);  // encrypted with a user password
  // The second call opens the file with the user password and checks its structure, which proves
  // that the password arrived unchanged.
  const std::string check = Judge({"/usr/bin/qpdf", "--password=userpw", "--check", dir_ / "out/secret.pdf"}, &status);
  EXPECT_EQ(status, 0) << check;
}

// A picture only the image add-on reads goes through it into a TIFF of the
// work folder and on into the PDF; the add-on works in the job's work
// folder. Many colours make the add-on write 16-bit palette indices.
TEST_F(ImageRun, PictureOnlyTheAddOnReadsRoundTripsThroughItInTheWorkFolder) {
  // The system's image tool as the add-on, each run's folders recorded.
  const std::string addOn = dir_ / "addon/";
  ASSERT_TRUE(fs::ForceDirectories(addOn));
  std::ofstream(addOn + "convert") << "#!/bin/sh\n{ echo \"cwd=$(pwd)\"; echo \"tmp=$TMPDIR\";"
                                      " echo \"magick=$MAGICK_TEMPORARY_PATH\"; } >> "
                                   << dir_ / "addon.log" << "\nexec /usr/bin/convert \"$@\"\n";
  ASSERT_EQ(::chmod((addOn + "convert").c_str(), 0755), 0);
  // The registry value names the folder in which the add-on is looked up, so the recording script
  // above is run in its place.
  ASSERT_TRUE(platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
                  .WriteString("SOFTWARE\\Varnel\\Pictorel", "PL_PATH", addOn));
  // 20 by 15 makes 300 pixels, room for more colours than the 256 an 8-bit palette index can tell
  // apart.
  const std::string picture = tessatest::ManyColourPixmap(20, 15);
  // A copy outside the input folder, since the job removes its document and the comparison at the
  // end still needs the original.
  tessatest::WriteWholeFile(dir_ / "reference.xpm", picture);
  const std::string doc = Document("many.xpm", picture);
  auto job = ImageJob("PDF", doc);
  ASSERT_EQ(RunJob(job), 0) << ToolkitLog();
  // The f13 call reads the job's document and writes to a path that begins with the work folder.
  EXPECT_NE(ToolkitLog().find("arg=f13\narg=" + job.DocumentFile + "\narg=" + job.WorkFolder), std::string::npos)
      << ToolkitLog();

  const std::string pdf = dir_ / "out/many.pdf";
  const std::string images = Judge({"/usr/bin/pdfimages", "-list", pdf});
  EXPECT_NE(images.find("  20    15  rgb "), std::string::npos) << images;
  Judge({"/usr/bin/pdfimages", "-png", pdf, dir_ / "page"});
  // AE counts the pixels that differ, so "0" means the colours survived the add-on, the TIFF and
  // the PDF exactly; "null:" discards the difference picture.
  EXPECT_EQ(Judge({"/usr/bin/compare", "-metric", "AE", dir_ / "reference.xpm", dir_ / "page-000.png", "null:"}),
            "0");

  const std::string recorded = tessatest::ReadWholeFile(dir_ / "addon.log");
  for (const char* key : {"cwd=", "tmp=", "magick="}) {
    const size_t at = recorded.find(key);
    ASSERT_NE(at, std::string::npos) << recorded;
    // Compares just the start of the value, so a folder below the work folder is accepted as well.
    EXPECT_TRUE(recorded.compare(at + std::strlen(key), job.WorkFolder.size(), job.WorkFolder) == 0)
        << key << " outside the work folder " << job.WorkFolder << ":\n" << recorded;
  }
  // Not the add-on's call alone: every toolkit call of the job.
  const std::string calls = tessatest::ReadWholeFile(dir_ / "toolkit-tmp.log");
  // Both calls must be in the log before the loop below means anything: an empty log would pass it
  // without a single comparison.
  EXPECT_NE(calls.find("f13 tmp="), std::string::npos) << calls;
  EXPECT_NE(calls.find("f11 tmp="), std::string::npos) << calls;
  std::istringstream lines(calls);
  // Each line reads like "f13 tmp=<folder>"; cutting at the first blank removes the function's
  // name, and the rest must be the work folder exactly.
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.substr(line.find(' ')), " tmp=" + job.WorkFolder) << calls;
}

TEST_F(ImageRun, TiffTargetThroughThePdfRouteTakesTheProbedImageSize) {
  // A stamp file name turns the image target to the PDF route; the page size
  // comes from the document probe when the job gives none.
  auto log = std::make_shared<fakes::AutomationLog>();
  auto probe = std::make_shared<fakes::ScriptedObject>(log, "probe");
  // Stands in for the probe's answer, width before height, and matches the real picture made
  // below.
  probe->Returns("getImageWidthHeight", platform::automation::Variant::List{int64_t{100}, int64_t{50}});
  fakes::ScopedClass cls("Varnel.docprobelib", probe);
  const std::string png = Image("wide.png", {"-size", "100x50", "xc:blue"});
  auto job = ImageJob("TIF", png);
  job.ImageDevice = "tiff24lzw";
  job.MPTIFF = true;
  // At 72 dpi one point is one pixel, so a page of 100 by 50 points gives a TIFF of 100 by 50
  // pixels with no scaling to allow for.
  job.DocumentResolution = "72";
  // The name alone is enough to change the route; no such file exists, and the job must still end
  // with 0.
  job.StampFile = "no-such-stamp.xml";
  ASSERT_EQ(RunJob(job), 0) << ToolkitLog();
  // The size first; then the PDF made of the image is read before its turn
  // into TIFF.
  EXPECT_EQ(log->Lines(), (std::vector<std::string>{"probe.Call getImageWidthHeight", "probe.Call openPDF1"}));
  const std::string tiff = Judge({"/usr/bin/tiffinfo", dir_ / "out/wide.tif"});
  EXPECT_NE(tiff.find("Image Width: 100 Image Length: 50"), std::string::npos) << tiff;
  EXPECT_NE(tiff.find("LZW"), std::string::npos) << tiff;
}

TEST_F(ImageRun, FaxJobSendsG4AndIsFiledWithItsOwnSettings) {
  auto service = std::make_shared<platform::fax::RecordingService>();
  platform::fax::SetCurrent(service);
  const std::string png = Image("fax.png", {"-size", "170x220", "xc:white"});
  auto job = ImageJob("SEND_VIA_FAX", png);
  job.FaxNumber = "+1 555 0100";
  config::JobOptions filed;
  ASSERT_EQ(RunJob(job, &filed), 0) << ToolkitLog();
  // ASSERT, because the next line reads the first request and would go out of bounds on an empty
  // list.
  ASSERT_EQ(service->Requests().size(), 1u);
  EXPECT_EQ(service->Requests()[0].number, "+1 555 0100");
  // The picture was turned into G4 for sending, yet the job left behind by the thread must still
  // carry the fax type and the output folder and name it started with.
  EXPECT_EQ(filed.JobType.Text(), "SEND_VIA_FAX");
  EXPECT_EQ(filed.OutputFolder, job.OutputFolder);
  EXPECT_EQ(filed.OutputBaseName, job.OutputBaseName);
  EXPECT_NE(ToolkitLog().find("arg=g4\n"), std::string::npos);
  // The test asks for no rotation of its own; the quarter turn is expected from the fax route.
  EXPECT_NE(ToolkitLog().find("arg=-rotate\narg=>90\n"), std::string::npos);
}

// Each document must fail, leave no PDF and end up unchanged in the error folder. The first one
// contains zero bytes, so its string is built with an explicit length: 8 for the signature, 25 for
// the header chunk, 23 for the data chunk and 12 for the end chunk. Without it the string would
// stop at the first zero.
TEST_F(ImageRun, HostileAndUnreadableImagesFailClearlyAndKeepTheDocument) {
  // A well-formed PNG that claims 100000 x 100000 pixels and carries a few bytes.
  const std::string huge(
      "\x89PNG\r\n\x1a\n"
      "\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0\x27\x30\x9c\x9f"
      "\0\0\0\x0bIDAT\x78\x9c\x63\x60\x80\x01\0\0\x0a\0\x01\x7f\x80\x74\x5e"
      "\0\0\0\0IEND\xae\x42\x60\x82",
      8 + 25 + 23 + 12);
  // Plasma is noisy and compresses badly, so the file is far longer than the 2000 bytes kept below
  // and the cut falls inside the image data.
  const std::string real = Image("whole.png", {"-size", "300x200", "plasma:"});
  std::string truncated = tessatest::ReadWholeFile(real);
  truncated.resize(2000);
  ::unlink(real.c_str());
  struct Case {
    const char* name;
    std::string body;
    bool addOnMissing;
  } cases[] = {
      {"huge.png", huge, false},
      {"cut.png", truncated, false},
      {"fake.png", "this is plain text and not an image at all\n", false},
      {"drawing.xyz", "no image kind the toolkit reads\n", true},
  };
  for (const Case& c : cases) {
    const std::string doc = Document(c.name, c.body);
    const int32_t result = RunJob(ImageJob("PDF", doc));
    // A missing add-on has a result code of its own, so it can be told from a broken picture; for
    // the other documents any code but 0 will do.
    if (c.addOnMissing) EXPECT_EQ(result, pipeline::kResultNoImageAddOn) << c.name;
    else EXPECT_NE(result, 0) << c.name;
    EXPECT_FALSE(fs::FileExists(dir_ / "out/" + fs::ChangeFileExt(c.name, ".pdf"))) << c.name;
    // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not two binary bodies.
    EXPECT_TRUE(tessatest::ReadWholeFile(dir_ / "err/" + c.name) == c.body) << c.name;
  }
}

// The OCR options as a folder file gives them back: with OCR the printed
// words become text of the PDF, without it they stay pixels.
TEST_F(ImageRun, OcrOptionReadBackFromTheFolderFileMakesThePageSearchable) {
  // Both settings run through the same steps, so the text found with OCR can be credited to the
  // option and not to the picture.
  for (const bool ocr : {true, false}) {
    SCOPED_TRACE(ocr ? "OCR" : "no OCR");
    const std::string name = ocr ? "read.png" : "pixels.png";
    const std::string doc = Image(name, {"-size", "1200x300", "xc:white", "-fill", "black", "-pointsize", "72",
                                         "-draw", "text 40,170 'Quebec Romeo'"});
    config::JobOptions folder;
    folder.InputFolder = dir_ / "in/";
    config::TParserInfo entry;
    // The entry starts from the parser's defaults, and just the two OCR fields are set on top
    // before it is written.
    config::GetDefaultParserInfo(config::ParserId("IMAGE/OCR"), entry);
    entry.ImageConfig.OCR = ocr;
    entry.ImageConfig.OCRlang = 0;  // English
    folder.aparsers = {entry};
    const std::string file = dir_ / "folder.cfg";
    config::WriteFolderConfig(file, folder);
    config::JobOptions read;
    config::ReadFolderConfig(file, read);
    ASSERT_EQ(read.aparsers.size(), 1u);
    auto job = ImageJob("PDF", doc);
    // Takes over the image options that were read back, in both copies of the entry; the ids and
    // timeouts stay as ImageJob set them.
    job.aparsers[0].ImageConfig = read.aparsers[0].ImageConfig;
    job.ParserInfo.ImageConfig = read.aparsers[0].ImageConfig;
    ASSERT_EQ(RunJob(job), 0) << ToolkitLog();
    const std::string text = Judge({"/usr/bin/pdftotext", dir_ / "out/" + fs::ChangeFileExt(name, ".pdf"), "-"});
    // Checks both directions at once: the word must be found when ocr is true and must be absent
    // when it is false.
    EXPECT_EQ(text.find("Quebec") != std::string::npos, ocr) << text;
  }
}

TEST_F(ImageRun, PdfInputWithOcrHandsThePageImagesToTheToolkit) {
  const std::string pdf = TwoPagePdf("scan.pdf");
  auto job = ImageJob("PDF", pdf);
  job.aparsers[0].ImageConfig.OCR = true;
  // Index 6 is expected as code 7 in the toolkit's words below, the same pair the language code
  // test lists.
  job.aparsers[0].ImageConfig.OCRlang = 6;
  // The result is kept and not asserted, since the test is about what the toolkit is handed; it
  // decides at the end whether the document must be in the error folder.
  const int32_t result = RunJob(job);
  const std::string log = ToolkitLog();
  // The page images are a 300 dpi TIFF of the work folder, named after "-imgfile".
  const size_t at = log.find("arg=-imgfile\narg=");
  ASSERT_NE(at, std::string::npos) << log;
  const size_t from = at + std::string_view("arg=-imgfile\narg=").size();
  // The path runs from the end of the "-imgfile" marker to the next line break, as the wrapper
  // logs one argument per line.
  const std::string tiff = log.substr(from, log.find('\n', from) - from);
  EXPECT_EQ(tiff.rfind(job.WorkFolder, 0), 0u) << tiff;
  EXPECT_EQ(tiff.substr(tiff.size() - 4), ".tif");
  EXPECT_NE(log.find("arg=-ocrlang\narg=7\n"), std::string::npos) << log;
  // Whatever the toolkit makes of it, a failure keeps the document.
  if (result != 0) {
    EXPECT_TRUE(fs::FileExists(dir_ / "err/scan.pdf"));
  }
}

TEST_F(ImageRun, PrinterTargetPrintsThePageOnThePrintersPaper) {
  std::string why;
  ASSERT_TRUE(StartPrintServer(true, &why)) << why;
  // The printer writes into a file, and the returned path is what Ghostscript reads below to turn
  // the printed data into a PDF whose pages can be counted.
  const std::string port = AddFilePrinter("Office");
  const std::string png = Image("poster.png", {"-size", "300x200", "xc:green"});
  auto job = ImageJob("PRINTER", png);
  job.UsePrinter = "Office";
  EXPECT_EQ(RunJob(job), 0) << ToolkitLog();
  const std::string pdf = dir_ / "tmp/printed.pdf";
  Judge({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, port});
  const std::string info = Judge({"/usr/bin/pdfinfo", pdf});
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  // The printer's own paper, not the image's size.
  const auto paper = config::GetPrinterPaperDimensions("Office");
  // Guards the comparison below: without a real paper size both sides could agree on a page of
  // zero width.
  ASSERT_GT(paper.Width, 0);
  // The paper's sizes are divided by ten and converted to points before they are joined as width,
  // "x" and height, the form the "-page" option has in the word test above.
  EXPECT_NE(ToolkitLog().find("arg=-page\narg=" + std::to_string(config::UnitsToPoints(3, float(paper.Width) / 10)) +
                              "x" + std::to_string(config::UnitsToPoints(3, float(paper.Length) / 10)) + "\n"),
            std::string::npos)
      << ToolkitLog();
}

}  // namespace
