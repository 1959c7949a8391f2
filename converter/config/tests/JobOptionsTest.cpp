/*
 * Checks the job-options record: the defaults it is built with, the independence of its copies,
 * what each output format and job type writes into it, and the swapping of published settings
 * while they are read. The format tests start two records from the same sentinel values and
 * compare them with ==, so a field changed by accident shows up as well as a wrong value.
 * Defaults, application presence, printer names and the folder list are shared by the whole
 * process, so a test publishes a state first, builds the defaults from it, and puts back what
 * later tests rely on. Accessors hand out snapshots that outlive the next publication.
 */
#include "converter/config/JobOptions.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/JobTypeDefaults.h"
#include "converter/config/Utils.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

#include <atomic>
#include <map>
#include <thread>

#include <string>
#include <vector>

namespace {

using config::JobOptions;

// What a folder file written from the record holds: its settings' attributes.
std::map<std::string, std::string> FolderFileOf(const JobOptions& job, const std::string& file) {
  // The file has to be written first: the attributes are read back from disk, so a test judges
  // what was stored and not the record in memory.
  config::WriteFolderConfig(file, job);
  return tessatest::XmlAttributes(file, "/configs/folderConfiguration/CONFIG");
}

// Where a new folder's settings differ from an empty record's, as the folder
// file written from them reads.
const std::map<std::string, std::string> kDefaultsInTheFolderFile = {
    {"AutoRotatePages", "2"}, {"ColorImageDownsampleType", "1"}, {"ColorImageResolution", "72"},
    {"CompatibilityLevel", "1"}, {"CompressColorImages", "True"}, {"CompressGrayImages", "True"},
    {"CompressMonoImages", "True"}, {"CompressPages", "True"}, {"DocOpenAtPage", "1"},
    {"DocumentResolution", "300"}, {"EmbedAllFonts", "True"}, {"EncryptMethod", "2"},
    {"FileNameSuffix", "%d"}, {"GrayImageDepth", "-1"}, {"GrayImageDownsampleType", "1"},
    {"GrayImageResolution", "72"}, {"ImageDevice", "jpeg"}, {"JPGQuality", "75"},
    {"MaxInlineImageSize", "4000"}, {"MaxSubsetPct", "100"}, {"MonoImageDownsampleType", "1"},
    {"MonoImageResolution", "72"}, {"MultiPage", "True"}, {"OPM", "1"}, {"OffOptimizations", "0"},
    {"OutputIntent", "srgb"}, {"PaperFormName", "Default"}, {"ParseDSCComments", "True"},
    {"ParseDSCCommentsForDocInfo", "True"}, {"PlaceContentIn", "2"}, {"ProcessAllFiles", "True"},
    {"ProcessColorModel", "3"}, {"ProcessSubfolders", "True"}, {"ShrinkToFit", "True"},
    {"SubsetFonts", "True"}, {"TransferFunctionInfo", "True"}, {"UseFlateCompression", "True"},
    {"UsePrinter", "Varnel Converter"}, {"filesToList", "5"}, {"jobType", "PDF"}, {"scriptLang", "VBScript"},
    {"scriptTimeout", "10000"},
};

// Builds the defaults from a freshly published presence, so that the expected parser list and
// associations do not vary with what an earlier test left behind.
class DefaultJobOptionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Copied by value, because the shared presence is replaced on the next line and TearDown has
    // to publish the earlier one again.
    savedPresence_ = *config::AppPresence();
    config::PublishAppPresence({});
    // Must come after the presence is published: the default lists follow the kinds present, as
    // the ".RTF" association shows by going to RTFTXT while Word is absent.
    config::InitializeDefaultJobOptions();
  }
  // Runs even when an assertion stops the test body early. Only the presence is put back; the
  // default job options stay as SetUp built them.
  void TearDown() override { config::PublishAppPresence(savedPresence_); }
  config::ApplicationPresence savedPresence_;
};

// Sends the defaults and an empty record through the same writer and compares the two files, so
// the expected table needs just the settings whose values differ. A default that changes later
// shows up here as an extra, missing or different attribute.
TEST_F(DefaultJobOptionsTest, HoldsTheBuiltInValues) {
  const JobOptions& d = *config::DefaultJobOptions();
  tessatest::TempFolder folder;
  const std::string file = folder.path() + "defaults.cfg";
  const auto written = FolderFileOf(d, file);
  const auto empty = FolderFileOf(JobOptions{}, folder.path() + "empty.cfg");
  ASSERT_FALSE(empty.empty());
  const auto changed = tessatest::ChangedAttributes(empty, written);
  EXPECT_EQ(changed, kDefaultsInTheFolderFile);

  // The settings no folder file holds. Read back from the file, the record
  // differs from the defaults in nothing else.
  EXPECT_EQ(d.SourceLockHandle, -1);
  EXPECT_EQ(d.PrintRange, -1);
  EXPECT_EQ(d.PDFOrientation, -1);
  JobOptions back;
  config::ReadFolderConfig(file, back);
  // The file cannot supply these three, so they are set by hand; otherwise the final comparison
  // would fail on them even if every stored setting had survived.
  back.SourceLockHandle = back.PrintRange = back.PDFOrientation = -1;
  EXPECT_TRUE(back == d);
}

TEST_F(DefaultJobOptionsTest, ListsHoldTheKindsPresentAtStart) {
  const JobOptions& d = *config::DefaultJobOptions();
  const auto present = config::AppPresence();
  using K = config::ParserKind;
  // These four count as present although SetUp published a default-constructed presence; Word does
  // not.
  EXPECT_TRUE(present->IsPresent(K::PSPDF) && present->IsPresent(K::ImageOCR) && present->IsPresent(K::Email) &&
              present->IsPresent(K::RtfTxt));
  EXPECT_FALSE(present->IsPresent(K::Word));
  std::vector<std::string> ids;
  for (const auto& p : d.aparsers) ids.push_back(p.ParserID.Text());
  // Comparing vectors fixes the order of the parsers too, and shows that the absent Word gets no
  // entry.
  EXPECT_EQ(ids, (std::vector<std::string>{"PSPDF", "RTFTXT", "IMAGE/OCR", "EMAIL", "XPS"}));
  // A wrong count stops the test here, before index 7 is read.
  ASSERT_EQ(d.ametki.size(), config::kDefaultAssociationCount);
  EXPECT_EQ(d.ametki[7].parserID.Text(), "RTFTXT");  // ".RTF" with no word processor
  EXPECT_TRUE(d.aaddins.empty());
  EXPECT_TRUE(d.OrigAddins.empty());
}

// Changes the copy at several depths: a plain string, elements of lists, settings nested inside
// those elements, and the list lengths. Storage shared with the original would let one of these
// changes show through.
TEST_F(DefaultJobOptionsTest, CopyIsIndependent) {
  JobOptions original = *config::DefaultJobOptions();
  // The default add-in list is empty, so one entry is made to give the nested settings something
  // to change.
  original.aaddins.resize(1);
  original.aaddins[0].type = config::kAddinCompress;
  original.OrigAddins = original.aaddins;
  // If copying shared storage, this snapshot would share it too and change along with the
  // original, so their equality alone proves little. The literal values checked at the end cover
  // that case.
  const JobOptions snapshot = original;

  JobOptions copy = original;
  copy.InputFolder = "/changed/";
  copy.ametki[0].parserID = config::ParserId("CHANGED");
  copy.ametki.pop_back();
  copy.aparsers[0].description = "changed";
  copy.aparsers[0].PSPDFConfig.OpenPassword = "secret";
  copy.aparsers.push_back({});
  copy.aaddins[0].type = config::kAddinSign;
  copy.aaddins[0].SignSettings.SignParams.Reason = "changed";
  copy.OrigAddins.clear();
  copy.ParserInfo.description = "changed";

  EXPECT_TRUE(original == snapshot);
  EXPECT_EQ(original.ametki[0].parserID.Text(), "PSPDF");
  EXPECT_EQ(original.aparsers[0].description, "PostScript/EPS/PDF parser");
  EXPECT_EQ(original.aaddins[0].type, "shrinkwell");
  EXPECT_EQ(original.OrigAddins.size(), 1u);
  // Shows that equality does notice the changes, so the equal result above means something.
  EXPECT_FALSE(copy == original);
}

// Every field that some output format sets, given a value no format uses.
JobOptions Sentinel(bool flag) {
  JobOptions j;
  for (std::string* s : {&j.DocumentResolution, &j.LanguageLevel, &j.DocumentPaperSize,
                         &j.PaperFormName, &j.MaxSubsetPct, &j.ColorImageResolution,
                         &j.GrayImageResolution, &j.MonoImageResolution, &j.OffOptimizations,
                         &j.GrayImageDepth, &j.OutputIntent, &j.ImageDevice})
    *s = "?";
  // The rows below write only small numbers and 75, so 77 marks a field that a format left alone.
  // Starting from 0 or 1 would hide a format that writes that same value.
  for (int32_t* i : {&j.ColorCompressMethod, &j.GrayCompressMethod, &j.MonoCompressMethod,
                     &j.JobOption, &j.CompatibilityLevel, &j.AutoRotatePages,
                     &j.ColorImageDownsampleType, &j.GrayImageDownsampleType,
                     &j.MonoImageDownsampleType, &j.DefaultRenderingIntent, &j.OPM,
                     &j.ProcessColorModel, &j.JPGQuality, &j.FillOrder, &j.TextAlphaBits,
                     &j.GraphicsAlphaBits, &j.Interpolate, &j.PlaceContentIn})
    *i = 77;
  // A flag has no spare third value. If a format sets Linearize to false and the record already
  // held false, the write cannot be seen; callers therefore run each format from both states, and
  // one of the two shows it.
  for (bool* b : {&j.AttachOriginalFile, &j.EncryptPDF, &j.Linearize, &j.CompressPages,
                  &j.EmbedAllFonts, &j.SubsetFonts, &j.CompressColorImages,
                  &j.CompressGrayImages, &j.CompressMonoImages, &j.DownsampleColorImages,
                  &j.DownsampleGrayImages, &j.DownsampleMonoImages, &j.PreserveOverprintSettings,
                  &j.UCRandBGInfo, &j.LockDistillerParams, &j.ASCII85EncodePages,
                  &j.PreserveHalftoneInfo, &j.UseFlateCompression, &j.ParseDSCCommentsForDocInfo,
                  &j.ParseDSCComments, &j.TransferFunctionInfo, &j.MPTIFF, &j.UseWTS,
                  &j.UseCIEColor, &j.ScalePage, &j.ConstrainProportions, &j.ScaleIfLarger})
    *b = flag;
  return j;
}

// What the plain raster rows have in common. The fax-optimized TIFF row does without it, because
// its resolution and paper size differ and it must leave UseCIEColor alone.
void Raster(JobOptions& j) {
  j.DocumentResolution = "300x300";
  j.DocumentPaperSize = "Default";
  j.TextAlphaBits = j.GraphicsAlphaBits = 1;
  j.Interpolate = 0;
  j.UseCIEColor = false;
}

TEST(SetOutputFormatDefaults, EachFormatSetsExactlyItsFields) {
  struct Case {
    const char* format;
    // A plain function pointer is enough because the lambdas capture nothing; a row with a capture
    // would not compile.
    void (*expect)(JobOptions&);
  } cases[] = {
    {"PostScript", [](JobOptions& j) { j.DocumentResolution = "300"; j.LanguageLevel = "3"; }},
    {"EPS", [](JobOptions& j) { j.DocumentResolution = "300"; j.LanguageLevel = "3"; }},
    {"SEND VIA FAX", [](JobOptions& j) { j.DocumentResolution = "204x196"; }},
    {"PRINTER", [](JobOptions& j) { j.DocumentResolution = "300"; }},
    {"PDF",
       [](JobOptions& j) {
         j.AttachOriginalFile = j.EncryptPDF = j.Linearize = false;
         j.DocumentPaperSize = "";
         j.PaperFormName = "Default";
         j.CompressPages = j.EmbedAllFonts = j.SubsetFonts = true;
         j.MaxSubsetPct = "100";
         j.CompressColorImages = j.CompressGrayImages = j.CompressMonoImages = true;
         j.ColorCompressMethod = j.GrayCompressMethod = j.MonoCompressMethod = 0;
         j.JobOption = 0;
         j.DocumentResolution = "300";
         j.CompatibilityLevel = 1;
         j.AutoRotatePages = 2;
         j.ColorImageResolution = j.GrayImageResolution = j.MonoImageResolution = "72";
         j.DownsampleColorImages = j.DownsampleGrayImages = j.DownsampleMonoImages = false;
         j.ColorImageDownsampleType = j.GrayImageDownsampleType = j.MonoImageDownsampleType = 1;
         j.PreserveOverprintSettings = j.UCRandBGInfo = j.LockDistillerParams = false;
         j.ASCII85EncodePages = j.PreserveHalftoneInfo = false;
         j.DefaultRenderingIntent = 0;
         j.UseFlateCompression = j.ParseDSCCommentsForDocInfo = j.ParseDSCComments = true;
         j.TransferFunctionInfo = true;
         j.OPM = 1;
         j.OffOptimizations = "0";
         j.GrayImageDepth = "-1";
         j.ProcessColorModel = 3;
       }},
    {"PDF/A", [](JobOptions& j) { j.OutputIntent = "srgb"; }},
    {"JPEG", [](JobOptions& j) { j.ImageDevice = "jpeg"; j.JPGQuality = 75; Raster(j); }},
    {"TIFF",
       [](JobOptions& j) {
         j.ImageDevice = "tiff24lzw";
         j.MPTIFF = true;
         Raster(j);
         j.FillOrder = 0;
         j.UseWTS = false;
       }},
    {"TIFF (FAX optimized)",
       [](JobOptions& j) {  // UseCIEColor stays as it was
         j.ImageDevice = "tiffg4";
         j.MPTIFF = true;
         j.DocumentResolution = "204x98";
         j.DocumentPaperSize = "1728x";
         j.FillOrder = 0;
         j.TextAlphaBits = j.GraphicsAlphaBits = 1;
         j.UseWTS = false;
         j.Interpolate = 0;
         j.ScalePage = j.ConstrainProportions = true;
         j.ScaleIfLarger = false;
         j.PlaceContentIn = 2;
       }},
    {"PNG", [](JobOptions& j) { j.ImageDevice = "png16m"; Raster(j); }},
    {"PCX", [](JobOptions& j) { j.ImageDevice = "pcx24b"; Raster(j); }},
    {"BMP", [](JobOptions& j) { j.ImageDevice = "bmp16m"; Raster(j); }},
    {"PSD", [](JobOptions& j) { j.ImageDevice = "psdrgb"; Raster(j); }},
    {"PCL-XL", [](JobOptions& j) { j.ImageDevice = "pxlcolor"; Raster(j); }},
      // Captions compare with letter case; unknown names change nothing.
    {"pdf", [](JobOptions&) {}},
    {"Tiff", [](JobOptions&) {}},
    {"PDF ", [](JobOptions&) {}},
    {"", [](JobOptions&) {}},
    {"HTML", [](JobOptions&) {}},
  };
  for (const auto& c : cases) {
    for (bool flag : {false, true}) {
      const JobOptions before = Sentinel(flag);
      JobOptions actual = before;
      // An unknown caption yields no format, so no defaults are applied and the record must equal
      // its starting state. That is how "pdf" ends, while "PDF" goes on to the table.
      if (const auto format = config::OutputFormatOfCaption(c.format)) config::SetOutputFormatDefaults(*format, actual);
      JobOptions expected = before;
      c.expect(expected);
      // A mismatch means that the format wrote a field its row does not list, skipped one it does
      // list, or wrote another value. The message names the starting flag, since a fault may show
      // from only one of them.
      EXPECT_TRUE(actual == expected) << '"' << c.format << "\" starting from " << flag;
    }
  }
  // The formats the folder editor does not list have no defaults.
  for (const auto format : {config::OutputFormat::GIF, config::OutputFormat::VRPRINT}) {
    JobOptions actual = Sentinel(true);
    config::SetOutputFormatDefaults(format, actual);
    EXPECT_TRUE(actual == Sentinel(true)) << config::OutputFormatText(format);
  }
}

// The job-type table is the output-format table, apart from the fields where
// the two differ.
TEST(SetJobTypeDefaults, MatchesTheOutputFormatRows) {
  using F = config::OutputFormat;
  for (const F format : {F::PDF, F::PDFA, F::PS, F::EPS, F::PXL, F::TIF, F::FAX, F::JPG, F::BMP, F::PCX, F::PNG,
                         F::GIF, F::PSD, F::PRINTER, F::VRPRINT, F::SEND_VIA_FAX}) {
    for (bool flag : {false, true}) {
      const JobOptions before = Sentinel(flag);
      JobOptions actual = before;
      // Success is expected for GIF and VRPRINT as well, although neither changes the record.
      EXPECT_EQ(config::SetJobTypeDefaults(format, actual), 0);
      JobOptions expected = before;
      // The other table supplies the expectation and only the known differences are patched in
      // afterwards, so a change made to one table alone fails here.
      config::SetOutputFormatDefaults(format, expected);
      if (format == config::OutputFormat::PDF) {
        // The job-type row leaves this flag alone: starting from true it stays true, where the
        // output-format row sets false.
        expected.AttachOriginalFile = before.AttachOriginalFile;
        expected.ParseDSCCommentsForDocInfo = false;
      } else if (format == config::OutputFormat::SEND_VIA_FAX) {
        expected.FaxServer = config::GetComputerName();
      } else if (format == config::OutputFormat::PDFA) {
        // The output-format row for PDF/A sets just OutputIntent, so without this patch the
        // sentinel 77 would be expected.
        expected.CompatibilityLevel = 2;
      }
      EXPECT_TRUE(actual == expected) << config::OutputFormatText(format) << " starting from " << flag;
    }
  }
}

TEST(SharedSettings, InitialNamesAndEmptiedSettings) {
  // Copied before anything is published, both to check the built-in names and to restore them at
  // the end. A test that publishes other names has to put them back, or this one fails when it
  // runs later.
  const config::PrinterNameSet initial = *config::PrinterNames();
  EXPECT_EQ(initial.ConverterPrinterName, "Varnel Converter");
  EXPECT_EQ(initial.ShellPrintPrinterName, "Varnel ShellPrintPDF");
  EXPECT_EQ(initial.CadPrinterName, "Varnel DWFtoPDF");
  EXPECT_EQ(initial.PlotterConfigPC2, "Tessaline.pc2");
  EXPECT_EQ(initial.PlotterConfigPC3, "Tessaline.pc3");
  EXPECT_EQ(initial.PlotterConfigPDF, "vrPDF.pc3");

  config::InitializeDefaultJobOptions();
  config::UpdateFolderList([](config::FolderListRec& list) {
    list.InputFolders.push_back({"/in/", "F1"});
    list.FolderSettings.push_back(*config::DefaultJobOptions());
    list.DefaultFolderSettings = *config::DefaultJobOptions();
  });
  // A reader's snapshot stays whole whatever is published after it.
  const auto held = config::FolderList();

  config::PublishPrinterNames({"", "", "", "", "", ""});
  config::PublishFolderList({});
  // Publishing replaces the whole value, so the accessors must now return the empty state and not
  // the defaults built above.
  config::PublishDefaultJobOptions({});
  EXPECT_TRUE(config::InputFolders()->empty());
  EXPECT_TRUE(config::FolderSettings()->empty());
  EXPECT_TRUE(*config::DefaultFolderSettings() == JobOptions{});
  EXPECT_TRUE(*config::DefaultJobOptions() == JobOptions{});
  EXPECT_EQ(config::PrinterNames()->ConverterPrinterName, "");
  EXPECT_EQ(config::PrinterNames()->PlotterConfigPDF, "");
  ASSERT_EQ(held->InputFolders.size(), 1u);
  EXPECT_EQ(held->FolderSettings.size(), 1u);

  // Later tests in this program start from the initial names.
  config::PublishPrinterNames(initial);
}

// The defaults take UsePrinter from the converter printer name in force when they are initialised,
// so the names are published first and the defaults built after them.
TEST(SharedSettings, UsePrinterFollowsConverterPrinterName) {
  const config::PrinterNameSet saved = *config::PrinterNames();
  config::PrinterNameSet renamed = saved;
  renamed.ConverterPrinterName = "Renamed Driver";
  config::PublishPrinterNames(renamed);
  config::InitializeDefaultJobOptions();
  EXPECT_EQ(config::DefaultJobOptions()->UsePrinter, "Renamed Driver");
  config::PublishPrinterNames(saved);
  // Built again under the restored names, so that later tests do not find "Renamed Driver" in the
  // shared defaults.
  config::InitializeDefaultJobOptions();
}

// The folder list is reloaded over and over while other threads read it:
// every reader sees a whole list, each folder beside its own settings.
TEST(SharedSettings, FolderListReloadWhileReading) {
  // Builds a list whose strings carry its own length: for 3 the output folder is "/out3/" and the
  // inputs run from "/in/3/0/" to "/in/3/2/". Parts taken from two different lists therefore
  // contradict each other.
  auto listOf = [](int count) {
    config::FolderListRec list;
    list.DefaultFolderSettings.OutputFolder = "/out" + std::to_string(count) + "/";
    for (int i = 0; i < count; ++i) {
      const std::string name = "/in/" + std::to_string(count) + "/" + std::to_string(i) + "/";
      list.InputFolders.push_back({name, "F" + std::to_string(i)});
      JobOptions job;
      job.InputFolder = name;
      list.FolderSettings.push_back(std::move(job));
    }
    return list;
  };
  // Written and read by several threads without a lock, hence atomic. The readers only count; the
  // expectation is made once, in the main thread.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      while (!done) {
        // One snapshot serves the whole pass. Fetching folders and settings through separate calls
        // could straddle a publication and mix two lists.
        const auto list = config::FolderList();
        const size_t n = list->InputFolders.size();
        // Equal lengths are tested first, which keeps the indexing below in range. An empty list
        // passes without the output folder check, since a reader may start before the first list
        // is published.
        bool whole = list->FolderSettings.size() == n &&
                     (n == 0 || list->DefaultFolderSettings.OutputFolder == "/out" + std::to_string(n) + "/");
        for (size_t i = 0; whole && i < n; ++i)
          whole = list->FolderSettings[i].InputFolder == list->InputFolders[i].Name;
        if (!whole) ++torn;
        ++reads;
      }
    });
  // The counts run from 1 to 7 and start over, so each list differs in length from the one before
  // it and a mix of neighbours cannot pass.
  for (int round = 0; round < 2000; ++round) config::PublishFolderList(listOf(1 + round % 7));
  while (reads < 1000) std::this_thread::yield();
  // The wait above lasts until the readers have made 1000 passes between them, so the test cannot
  // pass merely because the threads started late. The flag must be set before the joins, or they
  // would never return.
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  config::PublishFolderList({});
}

}  // namespace
