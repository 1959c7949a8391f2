/*
 * Drives AutoCAD through its automation object to plot the chosen layouts of a drawing, merge the
 * plots into one PDF and render that PDF into the job's target. Execute opens the drawing,
 * ChooseLayouts builds the list of layouts with a plot file name for each, Plot writes the files
 * one at a time, and MakePdf runs once the drawing is closed. The list of LayerFile records
 * carries the state between these steps: an empty File marks a layout without a plot, which the
 * later steps skip. PdfRoute gives the steps one common answer on whether plots are PDF or
 * PostScript; PostScript needs paper sizes and a rendering of its own before the merge.
 */
#include "converter/office/AutoCadParser.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Kernel.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

namespace office {

namespace automation = platform::automation;
namespace fs = platform::fs;
namespace text = platform::text;
using automation::Variant;

namespace {

// A variant that holds a double is read as it is; anything else goes through AsInt, so a size
// reported as a whole number works too.
double Number(const Variant& v) {
  if (const auto* d = std::get_if<double>(&v.value)) return *d;
  return double(v.AsInt());
}

// A layout's paper in millimetres. Late binding has no out-arguments here:
// GetPaperSize answers with the list of width and height.
std::pair<double, double> PaperSizeOf(automation::Dispatch& layout) {
  const Variant size = layout.Call("GetPaperSize");
  const auto& list = size.AsList();
  // The throw comes before a caller assigns the pair, so a caller that catches it keeps the size
  // it had.
  if (list.size() < 2) throw automation::AutomationError("GetPaperSize gave no size");
  return {Number(list[0]), Number(list[1])};
}

// Rounds to the nearest whole number, so 209.9 gives "210".
std::string Millimetres(double v) { return std::to_string(std::lround(v)); }

}  // namespace

std::string AutoCADProgID(double version) {
  // The comparison is exact: 17 gives "AutoCAD.Application.17", while 17.1 matches no release and
  // gets the general name.
  for (int release = 16; release <= 20; ++release)
    if (version == double(release)) return "AutoCAD.Application." + std::to_string(release);
  return "AutoCAD.Application";
}

// Follows the registry from the current release to its current product, then to the current
// profile and that profile's plotter folder. A missing or empty value on the way returns false
// before anything is copied.
bool InstallAutoCADPlotterConfigs() {
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  const std::string root = "SOFTWARE\\Autodesk\\AutoCAD";
  const auto release = hkcu.ReadString(root, "CurVer");
  if (!release || release->empty()) return false;
  const auto product = hkcu.ReadString(root + "\\" + *release, "CurVer");
  if (!product || product->empty()) return false;
  const std::string key = root + "\\" + *release + "\\" + *product + "\\Profiles";
  const auto profile = hkcu.ReadString(key, "");
  if (!profile || profile->empty()) return false;
  auto folder = hkcu.ReadString(key + "\\" + *profile + "\\General", "PrinterConfigDir");
  if (!folder || text::Trim(*folder).empty()) return false;
  // "%userprofile%" is the account's home folder here.
  std::string dir = *folder;
  const std::string marker = "%userprofile%";
  const char* home = std::getenv("HOME");
  // The search runs on a lower-case copy, so the marker is found in any spelling, and the position
  // found is then used in the original text. With HOME "/home/a", "%UserProfile%/Plotters" becomes
  // "/home/a/Plotters".
  for (size_t at = text::LowerCase(dir).find(marker); at != std::string::npos; at = text::LowerCase(dir).find(marker))
    dir.replace(at, marker.size(), home ? home : "");
  dir = fs::IncludeTrailingSlash(dir);
  config::RebuildResourceCache(false);
  const auto settings = config::Settings();
  const double version = settings->App(config::kAppAUTOCAD).Version;
  const std::string modules = config::ProgramPaths()->Path + "modules/";
  // A missing source file is passed over silently, so the function's true means that the folder
  // was found, not that a file was copied.
  auto install = [&](const std::string& name) {
    if (!fs::FileExists(dir + name) && fs::FileExists(modules + name)) fs::CopyFileToFreeName(modules + name, dir + name);
  };
  // Version 15 or 16 gets the PostScript configuration alone; from 17 on the PDF configuration
  // named in the settings is installed as well.
  if (version >= 15) install(kAutoCADPlotterConfig);
  if (version >= 17) install(settings->AutoCAD17PC3);
  return true;
}

TAutoCADThread::TAutoCADThread(config::JobOptions job)
    : TAppParserThread(std::move(job), config::ParserKind::AutoCAD, "Varnel Tessaline - AutoCAD parser") {
  version_ = config::Settings()->App(config::kAppAUTOCAD).Version;
  // Below 17 the option is cleared in the job itself, so PdfRoute answers false there whatever the
  // job asked for.
  if (version_ < 17) Job.ParserInfo.AutoCadConfig.useNativePDFExport = false;
  PrinterName = config::kShellPrintPrinter;
}

// Must give the same answer during the whole job: ChooseLayouts takes the file ending from it,
// Plot the plotter configuration, and MakePdf whether the plots still need rendering.
bool TAutoCADThread::PdfRoute() const { return version_ > 15 && Job.ParserInfo.AutoCadConfig.useNativePDFExport; }

// Builds the records Plot and MakePdf work from. Rotation and paper size matter to the PostScript
// route, where MatchMedia looks for the paper and MakePdf sets the page size.
std::vector<TAutoCADThread::LayerFile> TAutoCADThread::ChooseLayouts(automation::Dispatch& document) {
  const auto& o = Job.ParserInfo.AutoCadConfig;
  const bool ps = !PdfRoute();
  auto sizeError = [&] {
    if (Debug()) platform::log::Line("Error detecting page size: " + Job.InputFile);
  };
  std::vector<LayerFile> layers;
  auto active = document.Get("ActiveLayout").AsDispatch();
  // With no view chosen the active layout alone is taken. Its Index stays at -1, which tells Plot
  // to ask for the active layout instead of a position.
  if (o.ConvertView <= 0) {
    LayerFile l;
    l.Name = active->Get("Name").AsString();
    l.Rotation = int(active->Get("PlotRotation").AsInt());
    if (ps) {
      try {
        std::tie(l.Width, l.Height) = PaperSizeOf(*active);
      } catch (const std::exception&) {
        // Width and Height stay 0, the mark for an unknown size: MatchMedia then gives no warning
        // and MakePdf passes no page size.
        sizeError();
      }
    }
    layers.push_back(l);
  } else {
    // The active layout's rotation and size stand in for those a layout cannot tell itself. On the
    // PDF route they are not read and stay 0.
    LayerFile defaults;
    if (ps)
      Guarded([&] {
        defaults.Rotation = int(active->Get("PlotRotation").AsInt());
        std::tie(defaults.Width, defaults.Height) = PaperSizeOf(*active);
      });
    const std::string wanted = text::UpperCase(o.layoutName);
    auto collection = document.Get("Layouts").AsDispatch();
    const int64_t count = collection->Get("Count").AsInt();
    // The collection counts from 1, and Index keeps that position so that Plot can fetch the same
    // layout again.
    for (int64_t i = 1; i <= count; ++i) {
      auto layout = collection->Item(int(i)).AsDispatch();
      LayerFile l = defaults;
      l.Name = layout->Get("Name").AsString();
      l.Index = int(i);
      // Values 1 and 2 include the model space.
      if (text::LowerCase(l.Name) == "model" && o.ConvertView != 1 && o.ConvertView != 2) continue;
      // The job's text may hold several names, since each layout's name is looked for inside it,
      // in any case: "Plan A;Plan B" keeps the layouts "plan a" and "Plan B".
      if (o.ConvertView == 4 && wanted.find(text::UpperCase(l.Name)) == std::string::npos) continue;
      Guarded([&] { l.Rotation = int(layout->Get("PlotRotation").AsInt()); });
      if (ps) {
        try {
          std::tie(l.Width, l.Height) = PaperSizeOf(*layout);
          if (Debug())
            platform::log::Line(Job.InputFile + " - [" + l.Name + "] page size: " + Millimetres(l.Width) + "x" +
                                Millimetres(l.Height) + " mm");
        } catch (const std::exception&) {
          sizeError();
          l.Width = defaults.Width, l.Height = defaults.Height;
        }
      }
      layers.push_back(l);
    }
  }
  for (LayerFile& l : layers)
    l.File = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ps ? ".ps" : ".pdf");
  // The model space comes first.
  const auto model = std::find_if(layers.begin(), layers.end(),
                                  [](const LayerFile& l) { return text::LowerCase(l.Name) == "model"; });
  // Moves the model space to the front and keeps the order of the rest: A, Model, B becomes Model,
  // A, B. This is also the order of the pages and bookmarks in the merged PDF.
  if (model != layers.end()) std::rotate(layers.begin(), model, model + 1);
  // An empty list is no error at this point. MakePdf later finds no merged file and returns -3.
  if (o.ConvertView == 4 && layers.empty())
    platform::log::Line(Job.InputFile + " - layout [" + o.layoutName + "] not found!");
  return layers;
}

// Sets the plotter configuration first, because the media names a layout offers depend on it, then
// tries the names one after the other until a paper has the layout's size.
void TAutoCADThread::MatchMedia(automation::Dispatch& layout, const LayerFile& l) {
  Guarded([&] { layout.Put("ConfigName", kAutoCADPlotterConfig); });
  bool matched = false;
  Guarded([&] {
    const Variant names = layout.Call("GetCanonicalMediaNames");
    for (const Variant& name : names.AsList()) {
      // A name does not tell its size, so the paper is set on the layout and the size read back.
      // The search stops at the first match, which leaves that paper selected for the plot.
      layout.Put("CanonicalMediaName", name);
      const auto [w, h] = PaperSizeOf(layout);
      // Two comparisons absorb small differences: 209.97 and 210.02 both round to 210, while 209.4
      // and 209.9 round apart but are both cut to 209.
      if ((std::lround(w) == std::lround(l.Width) && std::lround(h) == std::lround(l.Height)) ||
          (std::trunc(w) == std::trunc(l.Width) && std::trunc(h) == std::trunc(l.Height))) {
        matched = true;
        return;
      }
    }
  });
  // A missing paper is a warning and Plot goes on. A layout of unknown size is left out, as there
  // is nothing useful to tell.
  if (!matched && l.Width > 0 && l.Height > 0) {
    platform::log::Line("Warning. Missing paper for layout [" + l.Name + "] paper size: " + Millimetres(l.Width) + "x" +
                        Millimetres(l.Height) + " mm");
    platform::log::Line(std::string("Please edit: ") + kAutoCADPlotterConfig + " and restart Tessaline.");
  }
}

// A plot that fails costs this layout alone: File is cleared and the next layout follows. An error
// in the calls before the try block reaches Execute instead and ends the plotting of the drawing.
void TAutoCADThread::Plot(automation::Dispatch& document, LayerFile& l) {
  if (!PdfRoute()) {
    auto layout = l.Index < 0 ? document.Get("ActiveLayout").AsDispatch()
                              : document.Get("Layouts").AsDispatch()->Item(l.Index).AsDispatch();
    MatchMedia(*layout, l);
  }
  auto plot = document.Get("Plot").AsDispatch();
  // PlotToFile plots the layouts set here, so the list of one name keeps each file to a single
  // layout.
  plot->Call("SetLayoutsToPlot", {Variant(Variant::List{l.Name})});
  plot->Put("QuietErrorMode", true);
  platform::log::Line(Job.InputFile + " - plotting " + l.Name);
  try {
    plot->Call("PlotToFile", {l.File, PdfRoute() ? config::Settings()->AutoCAD17PC3 : kAutoCADPlotterConfig});
    // WaitForSpoolFile watches the SpoolFile member, so it is pointed at this layout's file before
    // the wait.
    SpoolFile = l.File;
    if (!WaitForSpoolFile()) throw automation::AutomationError("no plot file came");
  } catch (const std::exception& e) {
    // Every layout left out is told, not only in debug mode.
    l.File.clear();
    platform::log::Line(Job.InputFile + " - error plotting " + l.Name + " " + e.what());
  }
}

// Renders PostScript plots to PDFs, merges them and sends the merged file through the pipeline
// with the job's own options. Returns the last step's result, or -3 when no merged file came
// about.
int32_t TAutoCADThread::MakePdf(std::vector<LayerFile>& layers) {
  if (PrintingJob()) platform::log::Line("Start printing: " + Job.InputFile + " to " + Job.UsePrinter);
  LogFaxing();
  const auto hooks = kernel::Hooks();
  const std::string work = fs::IncludeTrailingSlash(Job.WorkFolder);
  int32_t result = -1;
  if (!PdfRoute()) {
    // The single PDFs are made with a changed copy of the job. Encryption, script and stamp wait
    // for the last rendering, which uses Job itself; otherwise they would be applied to the parts
    // before the merge.
    config::JobOptions q = Job;
    q.JobType = OutputFormat::PDF;
    q.EncryptPDF = false;
    q.scriptSrc.clear();
    q.StampFile.clear();
    for (auto l = layers.rbegin(); l != layers.rend(); ++l) {
      if (l->File.empty() || !config::IsFileNonEmpty(l->File)) continue;
      const std::string base = fs::ChangeFileExt(fs::ExtractFileName(l->File), "");
      q.OutputBaseName = base;
      q.OutputFolder = work;
      q.PDFOrientation = l->Rotation;
      // Cleared for each layout, since q is reused: a layout of unknown size must not inherit the
      // page size of the one before.
      q.PdfDeviceWords.clear();
      if (l->Width > 0 && l->Height > 0)
        q.PdfDeviceWords = {"-dDEVICEWIDTHPOINTS=" + std::to_string(config::UnitsToPoints(3, float(l->Width))),
                            "-dDEVICEHEIGHTPOINTS=" + std::to_string(config::UnitsToPoints(3, float(l->Height)))};
      result = hooks->ProduceJobOutput ? hooks->ProduceJobOutput(kernel::RenderInput::PS, l->File, q, false) : -1;
      if (result == 0) {
        // From here on File names the PDF, so that the merge and the final clean-up work on it
        // instead of the PostScript.
        fs::DeleteFile(l->File);
        l->File = work + base + ".pdf";
      }
    }
  }
  const std::string merged = work + fs::ChangeFileExt(fs::ExtractFileName(Job.DocumentFile), ".pdf");
  // The existence of this file is the test for success further down, so a leftover must go first.
  fs::DeleteFile(merged);
  if (layers.size() > 1) {
    const std::string bookmarks = platform::ids::UniqueName(work, ".txt");
    std::string list;
    for (const LayerFile& l : layers) {
      // The file and its title are skipped together, which keeps the lines of the bookmarks file
      // in step with the files in the list.
      if (l.File.empty() || !fs::FileExists(l.File)) continue;
      list += (list.empty() ? "" : "+") + l.File;
      config::AppendUtf8Line(bookmarks, l.Name);
    }
    // The list reads like "a.pdf+b.pdf". The time limit is kept at one second or more even when
    // the job's time has run out.
    if (!list.empty()) result = config::ApplyBookmarksFile(list, merged, bookmarks, std::max<int32_t>(SecondsLeft(), 1));
    fs::DeleteFile(bookmarks);
  } else if (layers.size() == 1 && !layers[0].File.empty()) {
    // A single layout needs no merge and gets no bookmark.
    fs::CopyWorkFile(layers[0].File, merged);
  }
  if (fs::FileExists(merged)) result = hooks->ProduceJobOutput ? hooks->ProduceJobOutput(kernel::RenderInput::PDF, merged, Job, false) : -1;
  else result = -3;
  if (PrintingJob() && result == 0) LogStep("End printing: ");
  for (const LayerFile& l : layers)
    if (!l.File.empty()) fs::DeleteFile(l.File);
  return result;
}

// Keeps the automation work in a block of its own, so that the call deadline has ended before
// MakePdf starts. After an error the layouts plotted so far still go to MakePdf.
void TAutoCADThread::Execute() {
  ResultCode = -1;
  const auto settings = config::Settings();
  const bool shared = settings->App(config::kAppAUTOCAD).Threads == 1;
  std::vector<LayerFile> layers;
  {
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> app, document;
    try {
      {
        // One AutoCAD serves every job of the kind when its Threads is 1.
        std::optional<GateHolder> attach;
        // The lock covers attaching to AutoCAD and is released at the end of this block, before
        // the wait for the server and the plotting.
        if (shared) attach.emplace(kernel::ApplicationLockOf(config::ParserKind::AutoCAD));
        app = automation::CreateOleObject(AutoCADProgID(version_));
      }
      automation::WaitForOleServer(*app, 180);
      app->Put("Visible", Visible());
      LogStep("Opening: ");
      document = app->Get("Documents").AsDispatch()->Call("Open", {Job.DocumentFile, true}).AsDispatch();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      document->Call("Activate");
      layers = ChooseLayouts(*document);
      for (LayerFile& l : layers) {
        // A stop is seen between layouts; a plot under way is not broken off here.
        if (StopRequested()) break;
        Plot(*document, l);
      }
      // The plots are already on disk, so a failing Close must not cost the job its result.
      try {
        document->Call("Close", {false});
      } catch (const std::exception&) {
        if (Debug()) platform::log::Line("Error closing: " + Job.InputFile);
      }
      if (!shared) app->Call("Quit");
    } catch (const std::exception& e) {
      platform::log::Line(Job.InputFile + ": " + e.what());
      if (document) Guarded([&] { document->Call("Close", {false}); });
      if (app) Guarded([&] { app->Call("Quit"); });
    }
  }
  // A stopped job gets the time-out result and its plots are not rendered.
  ResultCode = StopRequested() ? kernel::kResultTimedOut : MakePdf(layers);
}

}  // namespace office
