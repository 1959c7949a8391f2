/*
 * Drives Publisher through automation to turn one publication into a PDF, a PostScript spool file
 * or printed pages. Execute picks one of four routes: PrintWith2000 below version 10, else native
 * export, a printer, or a print to file. PrintWith2000 and PrintToFile call WritePdfMarks before
 * they print, so that the marks are ready beside the PostScript. The routes share SpoolFile and
 * ResultCode, and after whichever ran Execute sets the code to 0 when the spool file is not empty.
 */
#include "converter/office/PublisherParser.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/office/PublisherUnit.h"
#include "platform/fs.h"
#include "platform/log.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace office {

namespace automation = platform::automation;
using automation::Variant;

// Looks the view up by position: 3 gives 11, 11 gives 1, and a value outside 0 to 11 gives 0. Only
// ExportPdf uses the result; the print routes do not pass it on.
int PublisherPrintStyle(int convertView) {
  static constexpr int kStyles[] = {0, 5, 6, 11, 7, 8, 10, 9, 2, 3, 4, 1};
  return convertView >= 0 && convertView < 12 ? kStyles[convertView] : 0;
}

TPublisherThread::TPublisherThread(config::JobOptions job)
    : TOfficeThread(std::move(job), config::ParserKind::Publisher) {
  SpoolFile = WorkFile(".ps");
  ProbeVersion({kPublisherProgID, kPublisher2000ProgID}, false, false);
  if (!NativeExport()) TryNullPortPrinter();
  if (Job.PDFCreator.empty()) Job.PDFCreator = OfficeCreatorText("Publisher", Version());
}

bool TPublisherThread::NativeExport() const {
  return Version() >= 12 && Job.ParserInfo.PublisherConfig.UseNativePDFExport;
}

// A failure deletes the mark file, clears its name and lets printing go on without marks.
void TPublisherThread::WritePdfMarks(const DispatchPtr& document) {
  const auto& o = Job.ParserInfo.PublisherConfig;
  if (!PdfTarget() || !o.ConvertHyperlinks) return;
  try {
    ResultCode = -12;
    TPublisherPdfMaker maker(document);
    maker.Hyperlinks = o.ConvertHyperlinks;
    maker.ConvertDocInfo = o.ConvertDocInfo;
    maker.LinkType = o.LinkType;
    maker.LinkStyle = o.LinkStyle;
    maker.LinkColor = o.LinkColor;
    maker.LinkHighlight = o.LinkHighlight;
    LogStep("Generating PDFMark for: ");
    Job.PdfMarkFileName = WorkFile(".ps");
    maker.WritePdfMarkFile(Job.PdfMarkFileName);
  } catch (const std::exception&) {
    if (!Job.PdfMarkFileName.empty()) ::unlink(Job.PdfMarkFileName.c_str());
    Job.PdfMarkFileName.clear();
  }
}

void TPublisherThread::ExportPdf(Dispatch& document) {
  const auto& o = Job.ParserInfo.PublisherConfig;
  ResultCode = -7;
  LogConverting();
  SpoolFile += ".pdf";
  const int64_t pages = ObjectOf(document, "Pages")->Get("Count").AsInt();
  // Arguments go by position, so Missing() holds the last place. The page range runs from 1 to the
  // count read above, and the flag just before the end is true only for PDF/A.
  document.Call("ExportAsFixedFormat",
                {2, SpoolFile, o.DetectPageSize ? 4 : 3, o.ConvertDocInfo, 600, 900, 2400, 3600, 1, pages, 1, false,
                 PublisherPrintStyle(o.ConversionView), false, true, Format() == OutputFormat::PDFA,
                 Variant::Missing()});
}

// A failed print is caught and left as -8, so Execute still goes on to quit Publisher in the
// normal way.
void TPublisherThread::PrintToPrinter(Dispatch& document) {
  LogStartPrinting();
  ResultCode = -8;
  {
    config::ScopedNamedLock printer(Job.MultiThreadedPrinting ? std::string() : Job.UsePrinter);
    try {
      document.Put("ActivePrinter", PrinterName);
      document.Call("PrintOut", {1, ObjectOf(document, "Pages")->Get("Count"), ""});
      ResultCode = 0;
    } catch (const std::exception&) {
      ResultCode = -8;
    }
  }
  LogStep("End printing: ");
}

void TPublisherThread::PrintToFile(const DispatchPtr& document) {
  ResultCode = -9;
  LogStartPrinting();
  if (Job.ParserInfo.PublisherConfig.DetectPageSize)
    Guarded([&] {
      const DispatchPtr first = ObjectOf(*document, "Pages")->Item(1).AsDispatch();
      // Rounding makes the equality test below dependable: 499.8 and 500.2 both become 500, and
      // the page height is then set to 501, while the form was asked for as 500 by 500.
      const double w = std::round(first->Get("Width").AsDouble()), h = std::round(first->Get("Height").AsDouble());
      FormName = MakeForm(w, h, true);
      std::lock_guard<std::recursive_mutex> lock(config::PaperFormLock());
      config::ChangePrinterFormName(PrinterName, FormName);
      // A square page would print turned on a square form.
      if (w == h) ObjectOf(*document, "PageSetup")->Put("PageHeight", h + 1);
    });
  document->Put("ActivePrinter", PrinterName);
  WritePdfMarks(document);
  ResultCode = -10;
  document->Call("PrintOut", {1, ObjectOf(*document, "Pages")->Get("Count"), SpoolFile});
  // The print file is taken only once its writer is done with it.
  WaitForSpoolFile();
  if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
}

void TPublisherThread::PrintWith2000(Dispatch& app, const DispatchPtr& document) {
  WritePdfMarks(document);
  ResultCode = -10;
  LogStep("Start printing: ");
  // printPub is given no file name, so the output is awaited under this fixed one. An older file
  // there is removed first, or the wait could take it for the new print.
  SpoolFile = platform::fs::IncludeTrailingSlash(Job.WorkFolder) + "publisher.ps";
  ::unlink(SpoolFile.c_str());
  app.Put("ActivePrinter", PrinterName);
  app.Call("printPub");
  if (!PrinterTarget()) WaitForSpoolFile();
  else ResultCode = 0;
  if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
}

void TPublisherThread::Execute() {
  automation::ScopedCallDeadline deadline(JobDeadline());
  const auto& o = Job.ParserInfo.PublisherConfig;
  Job.PdfMarkFileName.clear();
  CopyInputIntoWorkFolder();
  DispatchPtr app, document;
  try {
    if (Version() == 0) StoreOfficeVersion(config::kAppMSPUBLISHER, 10);
    // Settles which class is created, how many arguments Open gets, which print route runs and
    // whether Quit is called, so these must change together.
    const bool current = Version() >= 10;
    app = automation::CreateOleObject(current ? kPublisherProgID : kPublisher2000ProgID);
    ResultCode = -2;
    Wait(50);
    LogStep("Opening: ");
    document = (current ? app->Call("Open", {Job.DocumentFile, false, false, 3})
                        : app->Call("Open", {Job.DocumentFile}))
                   .AsDispatch();
    Wait(10);
    if (!current) {
      PrintWith2000(*app, document);
    } else if (NativeExport() && !PrinterTarget()) {
      ExportPdf(*document);
    } else if (PrinterTarget()) {
      PrintToPrinter(*document);
    } else {
      PrintToFile(document);
    }
    if (config::IsFileNonEmpty(SpoolFile)) ResultCode = 0;
    if (current) app->Call("Quit");
  } catch (const std::exception& e) {
    LogFailure(e);
    platform::log::Error(std::string(e.what()) + " " + Job.InputFile);
    if (app && Version() >= 10) Guarded([&] { app->Call("Quit"); });
  }
  // Released in this order after success and failure alike. Below version 10 Quit is not called,
  // so dropping the references is what lets go of Publisher.
  document.reset();
  app.reset();
  Wait(10);
  if (Version() == 9) {
    Wait(100);
    if (Debug()) platform::log::Line("Closing MSPublisher 2000...");
  }
  if (o.DetectPageSize) DeleteForms();
  EndJob(OutputType(o.UseNativePDFExport));
}

}  // namespace office
