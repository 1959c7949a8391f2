/*
 * Takes a workbook through Excel's automation objects to a PDF, a PostScript spool file or a
 * printer. Execute starts Excel, sets its options, opens the workbook and lets PrepareSheets set
 * up the pages and choose the target, which is the workbook or one sheet. The target is then
 * exported by Excel itself or printed, with the PDF marks written beforehand. ResultCode is set to
 * a negative number before each stage and to 0 on success, so an exception leaves the code of the
 * stage it broke. Steps run through Guarded are optional and don't end the job when they fail.
 */
#include "converter/office/ExcelParser.h"

#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/office/excelUnit.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

#include <unistd.h>

namespace office {

namespace automation = platform::automation;
namespace text = platform::text;
using automation::Variant;

namespace {

// Excel's PrintOut: From, To, Copies, Preview, ActivePrinter, PrintToFile,
// Collate, PrToFileName.
std::vector<Variant> PrintOutArgs(const std::string& printer, const std::string& outputFile) {
  // Excel takes these arguments by position, so unused ones must be passed as missing to keep its
  // defaults. Without an output file the list has seven entries and PrintToFile is false; with one
  // it is true and the name follows as the eighth.
  const Variant m = Variant::Missing();
  std::vector<Variant> a{m, m, m, false, printer, !outputFile.empty(), 0};
  if (!outputFile.empty()) a.push_back(outputFile);
  return a;
}

}  // namespace

// The printer for spooling is only tried when Excel won't export the PDF itself. A password given
// with the job wins over the one in the settings.
TExcelThread::TExcelThread(config::JobOptions job) : TOfficeThread(std::move(job), config::ParserKind::Excel) {
  SpoolFile = WorkFile(".ps");
  if (!NativeExport()) TryNullPortPrinter();
  if (Job.Password.empty()) Job.Password = config::Settings()->Password;
}

bool TExcelThread::NativeExport() const {
  // Version 12 is Excel 2007, the first with ExportAsFixedFormat.
  return Version() >= 12 && Job.ParserInfo.ExcelConfig.UseNativePDFExport;
}

// Has to run before the workbook is opened, because the macro security level applies to files
// opened afterwards. The settings are guarded separately, so one that this Excel refuses doesn't
// hold back the others.
void TExcelThread::SetApplicationOptions(Dispatch& app) {
  const auto& o = Job.ParserInfo.ExcelConfig;
  Guarded([&] { app.Put("DisplayAlerts", false); });
  Guarded([&] { ObjectOf(app, "AutoRecover")->Put("Enabled", false); });
  Guarded([&] { app.Put("Interactive", false); });
  Guarded([&] { app.Put("WarnOnFunctionNameConflict", false); });
  if (o.DisableMacros == 1) {
    Guarded([&] {
      app.Put("AlertBeforeOverwriting", false);
      app.Put("EnableEvents", false);
      app.Put("EnableAutoComplete", false);
    });
    // Level 3 disables macros without asking. Below, 1 enables them and 2 follows Excel's own
    // security settings.
    Guarded([&] { app.Put("AutomationSecurity", 3); });
  } else {
    Guarded([&] { app.Put("AutomationSecurity", o.DisableMacros == 2 ? 1 : 2); });
  }
}

TOfficeThread::DispatchPtr TExcelThread::OpenWorkbook(Dispatch& app) {
  const DispatchPtr workbooks = ObjectOf(app, "Workbooks");
  // The file name, no updating of links, read-only. The passwords are the fifth and sixth
  // arguments, so the fourth, Format, is passed as missing to reach them.
  std::vector<Variant> args{Job.DocumentFile, 0, true};
  if (!Job.Password.empty()) {
    args.push_back(Variant::Missing());
    args.push_back(Job.Password);
    args.push_back(Job.Password);
  }
  const Variant opened = workbooks->Call("Open", args);
  Wait(10);
  DispatchPtr workbook = opened.IsEmpty() ? workbooks->Item(Job.DocumentFile).AsDispatch() : opened.AsDispatch();
  // PrepareSheets reads the application's ActiveSheet and Selection, which follow the active
  // workbook.
  workbook->Call("Activate");
  return workbook;
}

TOfficeThread::DispatchPtr TExcelThread::PrepareSheets(Dispatch& app, const DispatchPtr& workbook) {
  const auto& o = Job.ParserInfo.ExcelConfig;
  // An index and a name are gathered separately. A name that matches a sheet in the loop below
  // overwrites the index, so it wins over a number.
  bool single = o.ConvertWhat != 0;
  int64_t index = -1;
  std::string name;
  if (o.ConvertWhat == 1) index = o.ConvertWorksheetIndex;
  else if (o.ConvertWhat == 2) name = o.ConvertWorksheet;
  else if (o.ConvertWhat == 3) name = ObjectOf(app, "ActiveSheet")->Get("Name").AsString();
  if (Job.PrintRange == 0) {
    single = false;
  } else if (Job.PrintRange > 0) {
    single = true;
    index = Job.PrintRange;
  }
  const DispatchPtr sheets = ObjectOf(*workbook, "Sheets");
  const int64_t count = sheets->Get("Count").AsInt();
  // A number past the end means the last sheet: 9 in a workbook of 4 becomes 4.
  if (index > count) index = count;
  if (!Job.PrintRangeName.empty() && Job.PrintRange < 0) name = Job.PrintRangeName;
  if (!name.empty()) single = true;

  const double quality = text::StrToFloatDef(Job.DocumentResolution, 0);
  // Runs over all sheets even when one is wanted, as the whole workbook may be the target and
  // names are compared here.
  for (int64_t i = 1; i <= count; ++i) {
    const DispatchPtr sheet = sheets->Item(i).AsDispatch();
    // Fetched anew inside each guard, so a sheet without a page setup costs only that setting.
    const auto pageSetup = [&] { return ObjectOf(*sheet, "PageSetup"); };
    ResultCode = -4;
    if (o.ClearPrintArea) Guarded([&] { pageSetup()->Put("PrintArea", false); });
    if (o.Scaling != 100) Guarded([&] { pageSetup()->Put("Zoom", o.Scaling); });
    if (quality > 0) Guarded([&] { pageSetup()->Put("PrintQuality", static_cast<int>(quality)); });
    ResultCode = -5;
    if (o.PaperSize >= 1 && o.PaperSize <= 118) Guarded([&] { pageSetup()->Put("PaperSize", o.PaperSize); });
    if (o.Orientation == 1 || o.Orientation == 2) Guarded([&] { pageSetup()->Put("Orientation", o.Orientation); });
    Guarded([&] {
      const std::pair<float, const char*> margins[] = {{o.LeftMargin, "LeftMargin"},
                                                       {o.RightMargin, "RightMargin"},
                                                       {o.TopMargin, "TopMargin"},
                                                       {o.BottomMargin, "BottomMargin"}};
      for (const auto& [value, member] : margins)
        if (value >= 0) pageSetup()->Put(member, app.Call("InchesToPoints", {double(value)}));
    });
    if (o.AutoFit)
      Guarded([&] {
        ObjectOf(app, "Cells")->Call("Select");
        ObjectOf(*ObjectOf(app, "Selection"), "Columns")->Call("AutoFit");
      });
    Guarded([&] {
      if (!name.empty() && text::SameText(sheet->Get("Name").AsString(), name)) index = i;
    });
  }
  // Nothing matched the wanted name and no index was given: the whole workbook is the target.
  if (single && index == -1) single = false;
  return single ? sheets->Item(index).AsDispatch() : workbook;
}

void TExcelThread::WritePdfMarks(const DispatchPtr& workbook) {
  const auto& o = Job.ParserInfo.ExcelConfig;
  ResultCode = -12;
  if (!PdfTarget() || !o.ConvertDocInfo) return;
  try {
    TExcelPdfMaker maker(workbook);
    maker.ConvertDocInfo = o.ConvertDocInfo;
    maker.ConvertHyperlinks = o.ConvertHyperlinks;
    maker.ConvertSheetNamesToBookmarks = o.ConvertSheetNamesToBookmarks;
    maker.ConvertSheetNamesToNamedDest = o.ConvertSheetNamesToNamedDest;
    maker.LinkType = o.LinkType;
    maker.LinkHighlight = o.LinkHighlight;
    maker.LinkColor = o.LinkColor;
    maker.LinkStyle = o.LinkStyle;
    LogStep("Generating PDFMark for: ");
    // Stored in the job before writing, so that the handler below can delete a partly written file
    // and clear the name.
    Job.PdfMarkFileName = WorkFile(".PS");
    maker.WritePdfMarkFile(Job.PdfMarkFileName);
    // The workbook's title replaces the job's, but its author only fills an empty one.
    if (!maker.WorkbookInfo.Title.empty()) Job.Title = maker.WorkbookInfo.Title;
    if (Job.Author.empty()) Job.Author = maker.WorkbookInfo.Author;
  } catch (const std::exception&) {
    if (!Job.PdfMarkFileName.empty()) ::unlink(Job.PdfMarkFileName.c_str());
    Job.PdfMarkFileName.clear();
  }
}

void TExcelThread::Print(Dispatch& target) {
  if (PrinterTarget()) {
    ResultCode = -8;
    {
      // The lock carries the printer's name, so jobs for the same printer take turns; it is held
      // until the result is noted.
      config::ScopedNamedLock printer(Job.MultiThreadedPrinting ? std::string() : Job.UsePrinter);
      LogStartPrinting();
      // A print that failed leaves -8: the job did not print.
      Guarded([&] {
        target.Call("PrintOut", PrintOutArgs(PrinterName, {}));
        ResultCode = 0;
      });
      // Kept apart because ResultCode is overwritten with -10 just below; Execute puts this value
      // back at the end.
      printerResult_ = ResultCode;
    }
  } else {
    ResultCode = -9;
    LogStartPrinting();
    // Not guarded: a failure here goes to Execute's handler with -9 still set.
    target.Call("PrintOut", PrintOutArgs(PrinterName, SpoolFile));
  }
  ResultCode = -10;
  if (!PrinterTarget()) {
    WaitForSpoolFile();
    // PrintOut returning is not enough: an empty spool file leaves -10.
    if (config::IsFileNonEmpty(SpoolFile)) ResultCode = 0;
  }
  if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
}

void TExcelThread::Execute() {
  automation::ScopedCallDeadline deadline(JobDeadline());
  const auto& o = Job.ParserInfo.ExcelConfig;
  CopyInputIntoWorkFolder();
  RenameZipPackage(".xls", ".xlsx");
  DispatchPtr app, workbook;
  // Serves when no application comes back and no exception says why. The failure is raised again
  // inside the second try, so it takes the same path through the handler and the job's ending.
  std::string createError = std::string("Invalid class string: ") + kExcelProgID;
  try {
    app = CreateApplication(kExcelProgID, true);
    ReadVersion(*app);
  } catch (const std::exception& e) {
    createError = e.what();
  }
  if (Job.PDFCreator.empty()) Job.PDFCreator = OfficeCreatorText("Excel", Version());
  try {
    ResultCode = -2;
    if (!app) throw automation::AutomationError(createError);
    SetApplicationOptions(*app);
    app->Put("Visible", Visible());
    LogStep("Opening: ");
    workbook = OpenWorkbook(*app);
    ResultCode = -3;
    if (o.EnableAddins)
      Guarded([&] {
        const DispatchPtr addIns = ObjectOf(*app, "AddIns");
        const int64_t n = addIns->Get("Count").AsInt();
        for (int64_t i = 1; i <= n; ++i) Guarded([&] { addIns->Item(i).AsDispatch()->Put("Installed", true); });
      });
    if (o.DisableMacros == 2) {
      // Excel doesn't run Auto_Open macros in workbooks opened by automation, so the activate (3)
      // and open (1) macros are started by hand.
      Guarded([&] { workbook->Call("RunAutoMacros", {3}); });
      Guarded([&] { workbook->Call("RunAutoMacros", {1}); });
    } else if (o.DisableMacros == 3) {
      Wait(5000);
    }
    const DispatchPtr target = PrepareSheets(*app, workbook);
    if (NativeExport() && !PrinterTarget()) {
      ResultCode = -7;
      LogConverting();
      // Added to the name, not put in place of its ending: a spool file ending in .ps now ends in
      // .ps.pdf.
      SpoolFile += ".pdf";
      const Variant m = Variant::Missing();
      target->Call("ExportAsFixedFormat", {0, SpoolFile, 0, o.ConvertDocInfo, false, m, m, false});
      // Success is judged by the file being there; otherwise -7 stays.
      if (platform::fs::FileExists(SpoolFile)) ResultCode = 0;
    } else {
      WritePdfMarks(workbook);
      Print(*target);
    }
    // Preparing the sheets changed their page setup; marking the workbook as saved keeps Close
    // from asking about it.
    workbook->Put("Saved", true);
    workbook->Call("Close");
    workbook.reset();
    Guarded([&] { app->Call("Quit"); });
  } catch (const std::exception& e) {
    if (Debug()) LogFailure(e);
    if (app) {
      Guarded([&] {
        // The opening may have failed after Excel had loaded the file, for example on Activate;
        // the workbook is then looked up so that Quit finds nothing to save.
        if (!workbook) workbook = ObjectOf(*app, "Workbooks")->Item(Job.DocumentFile).AsDispatch();
        workbook->Put("Saved", true);
      });
      Guarded([&] { app->Call("Quit"); });
    }
  }
  workbook.reset();
  app.reset();
  // Restores the printing result over the -10 left by Print, so a job that printed ends with 0
  // even if closing Excel failed afterwards.
  if (PrinterTarget() && printerResult_ <= 0) ResultCode = printerResult_;
  DeleteForms();
  EndJob(OutputType(o.UseNativePDFExport));
}

}  // namespace office
