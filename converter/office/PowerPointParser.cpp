/*
 * Drives PowerPoint through automation to turn one presentation into a PDF, a PostScript spool
 * file or printed pages. The constructor settles spool name and version; Execute then opens the
 * work copy and either has PowerPoint save the PDF itself or prints, writing pdfmarks first for
 * PDF targets. The steps share Job, SpoolFile and ResultCode, which holds a negative code for the
 * step under way and 0 once output is there. Hidden slides must go and the page size be fixed
 * before the marks are made, and the marks before printing.
 */
#include "converter/office/PowerPointParser.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/Kernel.h"
#include "converter/office/powerUnit.h"
#include "platform/fs.h"
#include "platform/log.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace office {

namespace automation = platform::automation;
using automation::Variant;

bool IsHandoutView(int convertView) {
  return convertView == 2 || convertView == 3 || convertView == 4 || convertView == 8 || convertView == 9;
}

TPowerPointThread::TPowerPointThread(config::JobOptions job)
    : TOfficeThread(std::move(job), config::ParserKind::PowerPoint) {
  SpoolFile = WorkFile(".ps");
  ProbeVersion({kPowerPointProgID}, false, false);
  if (!NativeExport()) TryNullPortPrinter();
  if (Job.PDFCreator.empty()) Job.PDFCreator = OfficeCreatorText("PowerPoint", Version());
}

bool TPowerPointThread::NativeExport() const {
  return Version() >= 12 && Job.ParserInfo.PowerPointConfig.UseNativePDFExport;
}

// The suffix is added to the member itself, so a name ending in ".ps" ends in ".ps.pdf" for later
// steps too. ResultCode stays at -7 unless a non-empty file exists after SaveAs; a normal return
// of the call is not taken as proof.
void TPowerPointThread::ExportPdf(Dispatch& presentation) {
  const auto& o = Job.ParserInfo.PowerPointConfig;
  ResultCode = -7;
  SpoolFile += ".pdf";
  LogConverting();
  if (!o.ConvertDocInfo) Guarded([&] { presentation.Call("RemoveDocumentInformation", {8}); });
  if (o.ConvertHiddenSlides) {
    const DispatchPtr slides = ObjectOf(presentation, "Slides");
    const int64_t n = slides->Get("Count").AsInt();
    for (int64_t i = 1; i <= n; ++i) {
      const DispatchPtr transition = ObjectOf(*slides->Item(i).AsDispatch(), "SlideShowTransition");
      if (transition->Get("Hidden").AsBool()) transition->Put("Hidden", false);
    }
  }
  presentation.Call("SaveAs", {SpoolFile, 32, true});
  if (config::IsFileNonEmpty(SpoolFile)) ResultCode = 0;
}

// Marks are an extra: an exception while making them drops the mark file, and the presentation is
// still printed. The options are copied because handout views switch some of them off for this
// call only.
void TPowerPointThread::WritePdfMarks(const DispatchPtr& presentation, int width, int height) {
  auto o = Job.ParserInfo.PowerPointConfig;
  try {
    TPowerPdfMaker maker(presentation);
    // A size of 0 means that none was detected. Paper sizes come in tenths of a millimetre and are
    // brought to thousandths: 2100 becomes 210000, then 210 mm, about 595 points.
    if (width == 0 || height == 0) {
      const config::TPaperDimensions paper = config::GetPrinterPaperDimensions(PrinterName);
      width = paper.Width * 100;
      height = paper.Length * 100;
    }
    maker.PageWidth = static_cast<float>(config::UnitsToPoints(3, width / 1000.0f));
    maker.PageHeight = static_cast<float>(config::UnitsToPoints(3, height / 1000.0f));
    // Handouts put several slides on a page: nothing placed by slide lands
    // where it belongs, the notes no more than the links.
    if (IsHandoutView(o.ConvertView))
      o.ConvertBookmarks = o.ConvertHyperlinks = o.ConvertTransitions = o.ConvertSpeakerNotes = false;
    if (!(o.ConvertDocInfo || o.ConvertBookmarks || o.ConvertHyperlinks || o.ConvertSpeakerNotes ||
          o.ConvertTransitions || o.ConvertHiddenSlides))
      return;
    ResultCode = -12;
    maker.ConvertDocInfo = o.ConvertDocInfo;
    maker.Bookmarks = o.ConvertBookmarks;
    maker.Hyperlinks = o.ConvertHyperlinks;
    maker.SpeakerNotes = o.ConvertSpeakerNotes;
    maker.Transitions = o.ConvertTransitions;
    maker.PrintHiddenSlides = o.ConvertHiddenSlides;
    maker.LinkType = o.LinkType;
    maker.LinkHighlight = o.LinkHighlight;
    maker.LinkColor = o.LinkColor;
    maker.LinkStyle = o.LinkStyle;
    if (o.ConvertHyperlinks) maker.InternetLinks = true;
    LogStep("Generating PDFMark for: ");
    // Stored before writing, so that the handler can delete the file by this name if the maker
    // fails.
    Job.PdfMarkFileName = WorkFile(".ps");
    maker.WritePdfMarkFile(Job.PdfMarkFileName);
    if (o.ConvertDocInfo) {
      // A title found in the document replaces the job's, an author only fills an empty one, and
      // the creation date is taken over in any case.
      if (!maker.DocProperties.Title.empty()) Job.Title = maker.DocProperties.Title;
      if (Job.Author.empty()) Job.Author = maker.DocProperties.Author;
      Job.PdfCreationDate = maker.DocProperties.CreationDate;
    }
  } catch (const std::exception&) {
    if (!Job.PdfMarkFileName.empty()) platform::fs::DeleteFile(Job.PdfMarkFileName);
    Job.PdfMarkFileName.clear();
  }
}

// Background printing is switched off so that PrintOut returns only after printing; the gate held
// in Print relies on that. A view of 0 or less leaves the output type untouched.
void TPowerPointThread::SetPrintOptions(Dispatch& presentation) {
  const DispatchPtr options = ObjectOf(presentation, "PrintOptions");
  Guarded([&] { options->Put("PrintInBackground", 0); });
  const int view = Job.ParserInfo.PowerPointConfig.ConvertView;
  if (view > 0) options->Put("OutputType", view);
  options->Put("ActivePrinter", PrinterName);
}

// On the printer route a failed print becomes -9 here and Execute goes on to close normally; on
// the file route the exception passes up to Execute's handler.
void TPowerPointThread::Print(Dispatch& presentation) {
  ResultCode = -8;
  LogStartPrinting();
  if (PrinterTarget()) {
    config::ScopedNamedLock printer(Job.MultiThreadedPrinting ? std::string() : Job.UsePrinter);
    try {
      SetPrintOptions(presentation);
      presentation.Call("PrintOut", {0, 9999, "", 1, 0});
      ResultCode = 0;
    } catch (const std::exception&) {
      ResultCode = -9;
    }
  } else {
    {
      // One print at a time: from its options to the return of its print,
      // on every path.
      GateHolder printing(kernel::ApplicationLockOf(config::ParserKind::PowerPoint));
      SetPrintOptions(presentation);
      ResultCode = -10;
      presentation.Call("PrintOut", {0, 9999, SpoolFile, 1, 0});
    }
    // Waits after the gate is released, so another presentation can start printing meanwhile.
    WaitForSpoolFile();
  }
  if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
  if (config::IsFileNonEmpty(SpoolFile)) ResultCode = 0;
}

void TPowerPointThread::Execute() {
  automation::ScopedCallDeadline deadline(JobDeadline());
  const auto& o = Job.ParserInfo.PowerPointConfig;
  CopyInputIntoWorkFolder();
  RenameZipPackage(".ppt", ".pptx");
  DispatchPtr app, presentation;
  // A failed start is kept as text and thrown inside the main block, so it is handled like a
  // failed opening, with ResultCode at -2.
  std::string createError = std::string("Invalid class string: ") + kPowerPointProgID;
  try {
    app = CreateApplication(kPowerPointProgID, true);
    ReadVersion(*app);
  } catch (const std::exception& e) {
    createError = e.what();
  }
  try {
    ResultCode = -2;
    LogStep("Opening: ");
    if (!app) throw automation::AutomationError(createError);
    const bool visible = Visible();
    if (visible) app->Put("Visible", -1);
    const DispatchPtr presentations = ObjectOf(*app, "Presentations");
    const Variant opened = presentations->Call("Open", {Job.DocumentFile, -1, 0, visible ? -1 : 0});
    Wait(10);
    presentation = opened.IsEmpty() ? presentations->Item(Job.DocumentFile).AsDispatch() : opened.AsDispatch();
    if (NativeExport() && !PrinterTarget()) {
      ExportPdf(*presentation);
    } else {
      ResultCode = -3;
      // Deleted before the marks are made, so that slide positions match the printed pages.
      if (!o.ConvertHiddenSlides)
        Guarded([&] {
          // From the last slide back, so that a deletion skips none.
          const DispatchPtr slides = ObjectOf(*presentation, "Slides");
          for (int64_t i = slides->Get("Count").AsInt(); i >= 1; --i) {
            const DispatchPtr slide = slides->Item(i).AsDispatch();
            if (ObjectOf(*slide, "SlideShowTransition")->Get("Hidden").AsBool()) slide->Call("Delete");
          }
        });
      ResultCode = -5;
      int width = 0, height = 0;
      if (o.DetectPageSize && !PrinterTarget())
        Guarded([&] {
          const DispatchPtr setup = ObjectOf(*presentation, "PageSetup");
          const double w = setup->Get("SlideWidth").AsDouble(), h = setup->Get("SlideHeight").AsDouble();
          FormName = MakeForm(w, h, true);
          std::lock_guard<std::recursive_mutex> lock(config::PaperFormLock());
          config::ChangePrinterFormName(PrinterName, FormName);
          // The shorter side goes to width, in thousandths of a millimetre: a slide of 720 by 540
          // points gives about 190500 and 254000, which WritePdfMarks turns back into 540 and 720
          // points.
          width = static_cast<int>(config::PointsToMm(std::min(w, h)) * 1000);
          height = static_cast<int>(config::PointsToMm(std::max(w, h)) * 1000);
        });
      if (PdfTarget()) WritePdfMarks(presentation, width, height);
      Print(*presentation);
    }
    // Saved keeps PowerPoint from asking about changed slides on Close. The reference is dropped
    // before Quit, since one still held can keep the application running.
    Guarded([&] { presentation->Put("Saved", 1); });
    Guarded([&] { presentation->Call("Close"); });
    presentation.reset();
    Guarded([&] { app->Call("Quit"); });
  } catch (const std::exception& e) {
    LogFailure(e);
    if (app) {
      Guarded([&] {
        // The failure may have struck after PowerPoint opened the file but before the presentation
        // was assigned, so it is fetched by name to be closed.
        if (!presentation) presentation = ObjectOf(*app, "Presentations")->Item(Job.DocumentFile).AsDispatch();
        presentation->Put("Saved", 1);
        presentation->Call("Close");
      });
      Guarded([&] { app->Call("Quit"); });
    }
  }
  presentation.reset();
  app.reset();
  Wait(10);
  if (o.DetectPageSize) DeleteForms();
  EndJob(OutputType(o.UseNativePDFExport));
}

}  // namespace office
