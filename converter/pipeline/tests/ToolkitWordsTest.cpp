// The toolkit's words for each finishing step, and the rule that passwords
// never stand among them.
#include "converter/pipeline/RasterTargets.h"
#include "converter/pipeline/Toolkit.h"

#include "converter/config/ProgramSettings.h"
#include "platform/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using config::JobOptions;
using config::TWordList;

// Whole words are compared, so "-p3" is found only where it stands alone as a word, not inside a
// longer one.
bool Contains(const TWordList& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}
// The value after an option, or "<absent>".
std::string After(const TWordList& words, const std::string& option) {
  // The first occurrence of the option counts. An option that is missing and one that stands last
  // both give "<absent>", because neither has a word after it.
  auto it = std::find(words.begin(), words.end(), option);
  return it == words.end() || it + 1 == words.end() ? "<absent>" : *(it + 1);
}

// All three passwords contain "secret", so a leak shows up in a search for that one substring,
// while their different first words tell them apart in the environment. The blank author must
// leave no word behind.
JobOptions EncryptingJob() {
  JobOptions job;
  job.EncryptPDF = true;
  job.EncryptMethod = 4;
  job.PrintingAllowed = 1;
  job.ContentCopying = 1;
  job.ContentAccess = 1;
  job.ChangesAllowed = 2;
  job.UserPwd = "user secret";
  job.OwnerPwd = "owner secret";
  job.Password = "open secret";
  job.Title = "T";
  job.Author = "  ";
  return job;
}

TEST(ToolkitWords, FinalPassCarriesSettingsAndNoPassword) {
  JobOptions job = EncryptingJob();
  job.AttachOriginalFile = true;
  job.InputFile = "/in/report.doc";
  // A magnification of 19 is expected to reach the toolkit as "-openmagn 0".
  job.DocOpenMagnification = 19;
  const auto call = pipeline::SecureAndInfoCall("/w/a.pdf", job, true, "8");
  // The whole list is compared, so the order of the options counts as well as their values. Method
  // 4 appears as "-ekeylength 256 -aes True", the title as "-title T", and the author of two
  // spaces has no option at all.
  const TWordList expected = {"f5", "/w/a.pdf", "/w/a.pdf", "-hidetoolbar", "False", "-hidemenubar", "False",
                              "-hidewindowui", "False", "-resizewindow", "False", "-centerwindow", "False", "-lin",
                              "True", "-p9", "False", "-layout", "0", "-pagemode", "0", "-title", "T",
                              "-openatpage", "0", "-openmagn", "0", "-v", "8", "-encryptmeta", "False",
                              "-ekeylength", "256", "-aes", "True", "-user", "user secret", "-owner", "owner secret",
                              "-attach", "/in/report.doc", "-openpwd", "open secret", "end"};
  // The permission letters are gathered only for an existing file.
  EXPECT_EQ(call.words, expected);
  // What the toolkit is started with: the passwords only in its environment.
  const auto started = config::SeparateSecrets(call.words, "VRIMG_");
  for (const auto& w : started.words) EXPECT_EQ(w.find("secret"), std::string::npos) << w;
  // A variable's name is the prefix followed by the option in capitals without its dash, so
  // "-openpwd" becomes VRIMG_OPENPWD. The entries keep the order the options had in the word list.
  EXPECT_EQ(started.environment, (std::vector<std::string>{"VRIMG_USER=user secret", "VRIMG_OWNER=owner secret",
                                                           "VRIMG_OPENPWD=open secret"}));
}

TEST(ToolkitWords, PermissionLetters) {
  platform::ids::TempDir dir("perm");
  // The file must really exist here: for a missing one the call carries no "-perms", and the
  // letters could not be checked.
  const std::string file = dir / "a.pdf";
  { std::ofstream(file) << "%PDF-1.4"; }
  // The rows pair each method with its key: 4 is 256 bits with AES, 3 is 128 with AES, 1 is 128
  // without and 0 is 40 without. The second and fourth rows share the same four zeros yet expect
  // "psecaid" and "ps"; they differ in the method and in the notPrint and notCopy flags.
  struct Case {
    int method, printing, copying, access, changes;
    bool notPrint, notCopy;
    std::string length, aes, letters;
  } cases[] = {
      {4, 1, 1, 1, 2, false, false, "256", "True", "qcad"},
      {3, 0, 0, 0, 0, false, false, "128", "True", "psecaid"},
      {1, 2, 1, 1, 4, false, false, "128", "False", "d"},
      {0, 0, 0, 0, 0, true, true, "40", "False", "ps"},
  };
  for (const Case& c : cases) {
    JobOptions job;
    job.EncryptPDF = true;
    job.EncryptMethod = c.method;
    job.PrintingAllowed = c.printing;
    job.ContentCopying = c.copying;
    job.ContentAccess = c.access;
    job.ChangesAllowed = c.changes;
    job.NotPrint = c.notPrint;
    job.NotCopy = c.notCopy;
    const auto words = pipeline::SecureAndInfoCall(file, job, false, "4").words;
    // The method differs in each row, so printing it on failure names the row.
    EXPECT_EQ(After(words, "-ekeylength"), c.length) << c.method;
    EXPECT_EQ(After(words, "-aes"), c.aes) << c.method;
    EXPECT_EQ(After(words, "-perms"), c.letters) << c.method;
  }
}

TEST(ToolkitWords, ResizeForFaxAndForPages) {
  JobOptions fax;
  fax.JobType = "FAX";
  // A width with nothing after the "x" leaves the height open. The width 2048 is expected to come
  // out as 722 and the open height as 0.
  fax.DocumentPaperSize = "2048x";
  fax.ScalePage = true;
  auto words = pipeline::ResizePagesCall("/w/a.pdf", fax).words;
  EXPECT_EQ(After(words, "-p3"), "722");
  EXPECT_EQ(After(words, "-p4"), "0");
  EXPECT_EQ(After(words, "-p5"), "center-top");
  EXPECT_EQ(After(words, "-p9"), ">90");
  EXPECT_EQ(After(words, "-p6"), "False");

  JobOptions pdf;
  pdf.JobType = "PDF";
  // "default" names no size, so neither -p3 nor -p4 may appear and the form name goes out through
  // -p2 instead.
  pdf.DocumentPaperSize = "default";
  pdf.PaperFormName = "A4";
  pdf.PlaceContentIn = 7;
  words = pipeline::ResizePagesCall("/w/a.pdf", pdf).words;
  EXPECT_FALSE(Contains(words, "-p3"));
  EXPECT_FALSE(Contains(words, "-p4"));
  EXPECT_EQ(After(words, "-p2"), "A4");
  EXPECT_EQ(After(words, "-p5"), "left-top");

  // The same job is used again with its form name still set, which shows that the full size takes
  // precedence.
  pdf.DocumentPaperSize = "210x297";
  words = pipeline::ResizePagesCall("/w/a.pdf", pdf).words;
  EXPECT_EQ(After(words, "-p3"), "210");
  EXPECT_FALSE(Contains(words, "-p2"));  // a full size wins over the form
  // A paper is stored at its table size; its name's suffix turns it.
  pdf.PaperFormName = "A4-Landscape";
  // The suffix swaps the two sides: 595x842 goes out as width 842 and height 595.
  pdf.DocumentPaperSize = "595x842";
  words = pipeline::ResizePagesCall("/w/a.pdf", pdf).words;
  EXPECT_EQ(After(words, "-p3"), "842");
  EXPECT_EQ(After(words, "-p4"), "595");

  const auto secret = config::SeparateSecrets(pipeline::ResizePagesCall("/w/a.pdf", EncryptingJob()).words, "VRIMG_");
  for (const auto& w : secret.words) EXPECT_EQ(w.find("secret"), std::string::npos) << w;
  // The count proves that the passwords were in the call at all. Without it the loop above would
  // also pass for a call that had lost them.
  EXPECT_EQ(secret.environment.size(), 3u);
}

TEST(ToolkitWords, StampStepNeedsItsFile) {
  platform::ids::TempDir dir("stamp");
  JobOptions job = EncryptingJob();
  job.StampFile = dir / "missing.vstp";
  // A stamp file that does not exist gives an empty word list, which stands for no call.
  EXPECT_TRUE(pipeline::StampCall("/w/a.pdf", job).words.empty());
  { std::ofstream(dir / "s.vstp") << "stamp"; }
  job.StampFile = dir / "s.vstp";
  job.InputFile = "/in/x.ps";
  job.CompatibilityLevel = 6;
  const auto call = pipeline::StampCall("/w/a.pdf", job);
  // This must be an ASSERT: reading the first and last word of an empty list below would be
  // undefined.
  ASSERT_FALSE(call.words.empty());
  EXPECT_EQ(call.words[0], "f2");
  EXPECT_EQ(After(call.words, "-p2"), dir / "s.vstp");
  // The job's own input file is passed here, not the working PDF that the stamp goes onto.
  EXPECT_EQ(After(call.words, "-f1"), "/in/x.ps");
  // Level 6 is expected as "-ver 8" in this job, which encrypts with method 4.
  EXPECT_EQ(After(call.words, "-ver"), "8");
  EXPECT_EQ(After(call.words, "-ekeylength"), "256");
  EXPECT_EQ(call.words.back(), "end");
  for (const auto& w : config::SeparateSecrets(call.words, "VRIMG_").words)
    EXPECT_EQ(w.find("secret"), std::string::npos) << w;
}

TEST(ToolkitWords, RewriteKeepsTheOpenPasswordOutOfTheArguments) {
  JobOptions job;
  EXPECT_EQ(pipeline::RewriteCall("/w/a.pdf", job).words, (TWordList{"f2n", "/w/a.pdf", "end"}));
  job.Password = "secret";
  const auto separated = config::SeparateSecrets(pipeline::RewriteCall("/w/a.pdf", job).words, "VRIMG_");
  // Once the password is split off, the words equal those of a job without one, so nothing in the
  // argument list tells the two apart.
  EXPECT_EQ(separated.words, (TWordList{"f2n", "/w/a.pdf", "end"}));
  EXPECT_EQ(separated.environment, (std::vector<std::string>{"VRIMG_OPENPWD=secret"}));
}

TEST(OptionText, QuotesGroupWords) {
  // The quotes hold "indexed 16" together as one word and are themselves dropped.
  EXPECT_EQ(pipeline::SplitOptionText("-of pcx -w 100 -color \"indexed 16\" end"),
            (TWordList{"-of", "pcx", "-w", "100", "-color", "indexed 16", "end"}));
}

// The size guard of multi-page colour TIFFs.
TEST(RasterPlan, MultiPageGuardAtFifteenPages) {
  // The two counts lie on either side of the limit: 15 pages are split into single files, 14 stay
  // in one multi-page TIFF.
  for (const auto& [pages, split] : {std::pair{15, true}, std::pair{14, false}}) {
    // A fresh job is needed for each count, because planning changes the job it is given.
    JobOptions job;
    job.JobType = "TIF";
    job.ImageDevice = "tiff24lzw";
    job.DocumentResolution = "600";
    job.MPTIFF = true;
    job.WorkFolder = "/w/";
    job.FileNameSuffix = "%d";
    const auto plan = pipeline::PlanRasterTarget(job, pages);
    EXPECT_EQ(plan.split, split) << pages;
    EXPECT_EQ(plan.mptiff, !split) << pages;
    // Planning replaces tiff24lzw by tiff24nc in the job, and the compression moves into its own
    // switch, -sCompression=lzw.
    EXPECT_EQ(job.ImageDevice, "tiff24nc");
    // Split pages are rendered into the tmp folder, with %d left in the name for the page number.
    // In the other case rfind with position 0 tests just that the path starts with the work
    // folder.
    if (split) EXPECT_EQ(plan.renderedFile, "/w/tmp/-#@ORIGNAME@#-%d.tif");
    else EXPECT_EQ(plan.renderedFile.rfind("/w/", 0), 0u);
    EXPECT_TRUE(Contains(plan.switches, "-sCompression=lzw"));
  }
}

TEST(RasterPlan, NamesAndOptionsPerTarget) {
  // PXL drops the %d suffix although the job sets it. PCX is rendered as png256 and converted
  // afterwards, with "800x600" giving both -w and -h. For BMP, "100x" gives a width alone.
  struct Case {
    std::string type, device, paper, suffix;
    std::string rendered, options, deviceUsed;
  } cases[] = {
      {"PNG", "png16m", "", "%d", "/w/tmp/-#@ORIGNAME@#-%d.png", "", "png16m"},
      {"PXL", "pxlmono", "", "%d", "/w/tmp/-#@ORIGNAME@#-.pxl", "", "pxlmono"},
      {"PCX", "pcx256", "800x600", "%d", "/w/tmp/-#@ORIGNAME@#-%d.pcx",
       "-of pcx -w 800 -h 600 -xres 150 -yres 150 -al 2 -color \"indexed256\" end", "png256"},
      {"JPG", "jpeg", "0x0", "", "/w/tmp/-#@ORIGNAME@#-.jpg", "-of jpg end", "jpeg"},
      {"BMP", "bmpgray", "100x", "", "/w/tmp/-#@ORIGNAME@#-.bmp", "-w 100 -xres 150 -yres 150 -al 2 -color \"gray\" end",
       "bmpgray"},
  };
  for (const Case& c : cases) {
    JobOptions job;
    job.JobType = c.type;
    job.ImageDevice = c.device;
    job.DocumentPaperSize = c.paper;
    job.DocumentResolution = "150";
    job.FileNameSuffix = c.suffix;
    job.PlaceContentIn = 2;
    job.WorkFolder = "/w/";
    // The plan must come first: FinalImageOptions takes it as input, and the device checked below
    // is the one planning left in the job.
    const auto plan = pipeline::PlanRasterTarget(job, 1);
    EXPECT_EQ(plan.renderedFile, c.rendered) << c.type;
    EXPECT_EQ(pipeline::FinalImageOptions(job, plan), c.options) << c.type;
    EXPECT_EQ(job.ImageDevice, c.deviceUsed) << c.type;
    EXPECT_TRUE(Contains(plan.switches, "-sDEVICE=" + c.deviceUsed)) << c.type;
  }
}

TEST(RasterPlan, FaxOptions) {
  JobOptions job;
  job.JobType = "FAX";
  job.ImageDevice = "tiffg4";
  job.DocumentResolution = "204x196";
  job.DocumentPaperSize = "1728x";
  job.MPTIFF = true;
  job.WorkFolder = "/w/";
  // One page is below the limit for splitting, so the multi-page setting survives into the plan.
  const auto plan = pipeline::PlanRasterTarget(job, 1);
  EXPECT_TRUE(plan.mptiff);
  EXPECT_TRUE(Contains(plan.switches, "-dFillOrder=1"));
  EXPECT_TRUE(Contains(plan.switches, "-dAdjustWidth=1"));
  EXPECT_TRUE(Contains(plan.switches, "-r204x196"));
  // "1728x" gives -w without -h. The resolution does not appear among these options; it went to
  // the renderer as -r204x196.
  EXPECT_EQ(pipeline::FinalImageOptions(job, plan),
            "-of tif -minis white -oc g4 -color dither -dithermethod sierra -fo msb2lsb -w 1728 end");
}

}  // namespace
