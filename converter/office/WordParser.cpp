/*
 * Drives Word through automation to print a job's document to a printer, print it to a PostScript
 * file or export it as PDF. The constructor picks the route and the password; Execute then copies
 * the input, starts Word, opens and adjusts the document, prints or exports it, adds pdfmarks
 * where they apply, closes Word and ends the job. ResultCode is set before each main step, so that
 * a step that throws leaves its own code behind. Optional settings run inside Guarded, so that one
 * Word refuses does not cost the job. SpoolFile and Job.DocumentFile are shared by the steps and
 * may change on the way, so read them afresh.
 */
#include "converter/office/WordParser.h"

#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/office/wordUnit.h"
#include "paper/PaperUtils.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace office {

namespace automation = platform::automation;
namespace fs = platform::fs;
namespace text = platform::text;
using automation::Variant;

namespace {

using DispatchPtr = std::shared_ptr<automation::Dispatch>;


// Word's PrintOut: Background, Append, Range, OutputFileName, From, To, Item,
// Copies, Pages, PageType, PrintToFile, Collate.
std::vector<Variant> PrintOutArgs(const std::string& outputFile) {
  // Slots left as Missing take Word's own defaults. Without a file name, slot 3 stays Missing and
  // PrintToFile is false, so the same list serves a print straight to the printer.
  std::vector<Variant> a(12, Variant::Missing());
  a[0] = false;
  if (!outputFile.empty()) a[3] = outputFile;
  a[7] = 1;
  a[10] = !outputFile.empty();
  a[11] = true;
  return a;
}

// Fields that print something other than the document: the printer codes
// and the fill-in prompts. A field is judged by its code's first word, so
// that PRINTDATE and its kin stay.
bool IsPrintCode(const std::string& code) {
  // The word ends at a blank, a tab or a backslash: " PRINTDATE \@ d" gives PRINTDATE and stays,
  // while " print 27" gives PRINT and is deleted.
  const std::string t = text::TrimLeft(code);
  size_t end = 0;
  while (end < t.size() && t[end] != ' ' && t[end] != '\\' && t[end] != '\t') ++end;
  const std::string word = text::UpperCase(t.substr(0, end));
  return word == "PRINT" || word == "FILLIN";
}

// Examines every field of the collection once; a deleted field's successor
// takes its place, so the position only moves past fields that stay.
void DeletePrintCodes(automation::Dispatch& fields) {
  // The count is taken before anything is deleted, so the loop ends after the original number of
  // fields. With three fields of which the second is a PRINT, the positions read are 1, 2 and 2
  // again, the last being the former third field.
  const int64_t count = fields.Get("Count").AsInt();
  int64_t at = 1;
  for (int64_t seen = 0; seen < count; ++seen) {
    const DispatchPtr field = fields.Item(at).AsDispatch();
    field->Call("Select");
    if (IsPrintCode(ObjectOf(*field, "Code")->Get("Text").AsString())) field->Call("Delete");
    else ++at;
  }
}

}  // namespace

// The version is probed before NativeExport is asked, because the answer depends on it; a private
// printer is tried only when Word will print. The job's own password wins, then the one from the
// settings, then the dummy one.
TWordThread::TWordThread(config::JobOptions job, std::string openFormat)
    : TOfficeThread(std::move(job), config::ParserKind::Word), OpenFormat(std::move(openFormat)) {
  SpoolFile = WorkFile(".ps");
  ProbeVersion({kWordProgID}, true, true);
  if (!NativeExport()) TryNullPortPrinter();
  if (Job.Password.empty()) Job.Password = config::Settings()->Password;
  if (Job.Password.empty()) Job.Password = config::Settings()->WordDummyPassword;
  if (Job.PDFCreator.empty()) Job.PDFCreator = OfficeCreatorText("Word", Version());
}

bool TWordThread::TextDocument() const { return text::SameText(OpenFormat, "text"); }

// Version 12 is Word 2007. Both the version and the job's option must agree; otherwise the
// document is printed to PostScript.
bool TWordThread::NativeExport() const {
  return Version() >= 12 && Job.ParserInfo.WordConfig.UseNativePDFExport;
}

// Makes the work copy that Word opens and settles its name, open format and encoding.
// Job.DocumentFile changes only after a copy or rename has succeeded, so a failed one leaves the
// earlier name in use.
void TWordThread::PrepareDocumentFile() {
  const std::string txt = TextDocument() ? ".txt" : "";
  CopyInputIntoWorkFolder(txt);
  // A path longer than 255 bytes is replaced by a second copy with the short name "word" and the
  // fitting extension. If the work folder alone makes even that too long, the first copy stays.
  if (Job.DocumentFile.size() > 255) {
    const std::string shorter = fs::IncludeTrailingSlash(Job.WorkFolder) + "word" +
                                (TextDocument() ? txt : fs::ExtractFileExt(Job.InputFile));
    if (shorter.size() < 255 && kernel::CopyInputToWork(Job, shorter, /*asDocument=*/true)) Job.DocumentFile = shorter;
  }
  // Missing leaves the encoding to Word; a configured TXTEncoding of 0 means the same.
  encoding_ = Variant::Missing();
  if (TextDocument()) {
    const auto& o = Job.ParserInfo.WordConfig;
    openFormatValue_ = o.TXTOpenFormat;
    if (o.TXTEncoding != 0) encoding_ = o.TXTEncoding;
    if (text::LowerCase(fs::ExtractFileExt(Job.DocumentFile)) != ".txt") {
      const std::string renamed = fs::ChangeFileExt(Job.DocumentFile, ".txt");
      if (fs::RenameNoReplace(Job.DocumentFile, renamed)) Job.DocumentFile = renamed;
    }
  }
  RenameZipPackage(".doc", ".docx");
}

// Each option is put in its own Guarded call, so that one this Word version does not know does not
// keep the later ones from being set.
void TWordThread::SetApplicationOptions(Dispatch& app) {
  const auto& o = Job.ParserInfo.WordConfig;
  Guarded([&] { app.Put("DisplayAlerts", 0); });
  // AutomationSecurity 3 forces macros off, 2 follows Word's own security setting and 1 lets them
  // run. DisableAutoMacros only stops the macros that start by themselves, which is why case 2
  // sets both.
  switch (o.DisableMacros) {
    case 1: Guarded([&] { ObjectOf(app, "WordBasic")->Call("DisableAutoMacros"); }); break;
    case 2:
      Guarded([&] { ObjectOf(app, "WordBasic")->Call("DisableAutoMacros"); });
      Guarded([&] { app.Put("AutomationSecurity", 3); });
      break;
    case 3: Guarded([&] { app.Put("AutomationSecurity", 1); }); break;
    default: Guarded([&] { app.Put("AutomationSecurity", 2); }); break;
  }
  // An interval of 0 switches off the AutoRecover saves.
  Guarded([&] { ObjectOf(app, "Options")->Put("SaveInterval", 0); });
  for (const char* option : {"ConfirmConversions", "CheckGrammarWithSpelling", "CheckGrammarAsYouType",
                             "CheckSpellingAsYouType", "SuggestSpellingCorrections"})
    Guarded([&] { ObjectOf(app, "Options")->Put(option, false); });
  Guarded([&] { ObjectOf(app, "Options")->Put("UpdateLinksAtOpen", o.UpdateLinksAtOpen); });
}

// Opens the work copy with the argument list the running version understands, and tries a second
// time from version 9 on. The first failure is dropped; the second one reaches Execute, which logs
// it and shuts Word down.
TOfficeThread::DispatchPtr TWordThread::OpenDocument(Dispatch& app) {
  const Variant m = Variant::Missing();
  // These ten go by position: file name, confirm conversions, read only, add to recent files,
  // document password, four left out, and format. What is appended through the helper therefore
  // starts at the eleventh, the encoding.
  const std::vector<Variant> first{Job.DocumentFile, false, false, false, Job.Password, m, m, m, m, openFormatValue_};
  const auto with = [&](std::vector<Variant> more) {
    std::vector<Variant> a = first;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const DispatchPtr documents = ObjectOf(app, "Documents");
  const auto open = [&](const std::vector<Variant>& args) { return documents->Call("Open", args).AsDispatch(); };
  const double version = Version();
  // The added arguments are encoding, visible, open and repair, and text direction. The second try
  // leaves the encoding out, so a text file whose configured encoding was the trouble still gets a
  // chance with Word's own choice.
  if (version >= 10) {
    try {
      return open(TextDocument() ? with({encoding_, false, true, 0}) : first);
    } catch (const std::exception&) {
    }
    // Once more with repair on.
    return open(with({m, false, true, 0}));
  }
  // Word 2000 takes the encoding and the visible flag but has no repair argument yet. Versions
  // before it get the basic list and a single try.
  if (version == 9) {
    try {
      return open(TextDocument() ? with({encoding_}) : first);
    } catch (const std::exception&) {
    }
    return open(with({m, true}));
  }
  return open(first);
}

// Applies the job's paper, orientation and margins, then optionally makes Word lay out the pages.
// Each group fails alone, and values outside the accepted ranges leave the document as it is.
void TWordThread::SetUpPages(Dispatch& app, Dispatch& document) {
  const auto& o = Job.ParserInfo.WordConfig;
  const auto pageSetup = [&] { return ObjectOf(document, "PageSetup"); };
  if (o.PaperSize >= 1 && o.PaperSize <= 41)
    Guarded([&] {
      const DispatchPtr ps = pageSetup();
      // A paper without a constant in Word comes back as -1. It is then set as 41, Word's custom
      // size, with width and height from the paper table.
      const int code = paper::PaperIndexToWordPaperSize(o.PaperSize);
      if (code != -1) {
        ps->Put("PaperSize", code);
      } else {
        ps->Put("PaperSize", 41);
        ps->Put("PageWidth", paper::PaperWidthByIndex(o.PaperSize));
        ps->Put("PageHeight", paper::PaperHeightByIndex(o.PaperSize));
      }
    });
  // The job counts from 1 and Word from 0: 1 becomes 0, portrait, and 2 becomes 1, landscape.
  if (o.Orientation == 1 || o.Orientation == 2) Guarded([&] { pageSetup()->Put("Orientation", o.Orientation - 1); });
  Guarded([&] {
    const std::pair<float, const char*> margins[] = {{o.LeftMargin, "LeftMargin"},
                                                     {o.TopMargin, "TopMargin"},
                                                     {o.RightMargin, "RightMargin"},
                                                     {o.BottomMargin, "BottomMargin"}};
    // A negative margin keeps the document's own. The others are turned from inches into points,
    // so 0.5 becomes 36. All four share one Guarded call, so a refused margin also skips those
    // after it.
    for (const auto& [value, name] : margins)
      if (value >= 0) pageSetup()->Put(name, std::fabs(double(value) * 72));
  });
  if (o.RepaginateBeforeConverting)
    Guarded([&] {
      // Type 3 is the print layout view, in which Word works out real pages. GoTo with 12 and 1
      // jumps to a percentage of the document, so the two loops walk from 0 to 100 % and back,
      // which makes Word lay out the text and ends at the start.
      ObjectOf(*ObjectOf(app, "ActiveWindow"), "View")->Put("Type", 3);
      const DispatchPtr selection = ObjectOf(app, "Selection");
      for (int i = 0; i <= 100; ++i) selection->Call("GoTo", {12, 1, i});
      for (int i = 100; i >= 0; --i) selection->Call("GoTo", {12, 1, i});
    });
}

// Deletes printer and fill-in fields in two rounds. StoryRanges gives only the first range of each
// story type, so headers and footers of later sections are visited through Sections as well; a
// field deleted in the first round is simply not there in the second.
void TWordThread::RemovePrintCodes(Dispatch& document) {
  // Each group, and each story, section or header within it, fails alone.
  Guarded([&] {
    const DispatchPtr stories = ObjectOf(document, "StoryRanges");
    const int64_t n = stories->Get("Count").AsInt();
    for (int64_t i = 1; i <= n; ++i)
      Guarded([&] { DeletePrintCodes(*ObjectOf(*stories->Item(i).AsDispatch(), "Fields")); });
  });
  for (const char* part : {"Headers", "Footers"})
    Guarded([&] {
      const DispatchPtr sections = ObjectOf(document, "Sections");
      const int64_t n = sections->Get("Count").AsInt();
      for (int64_t i = 1; i <= n; ++i)
        Guarded([&] {
          const DispatchPtr items = ObjectOf(*sections->Item(i).AsDispatch(), part);
          const int64_t count = items->Get("Count").AsInt();
          for (int64_t j = 1; j <= count; ++j)
            Guarded([&] { DeletePrintCodes(*ObjectOf(*ObjectOf(*items->Item(j).AsDispatch(), "Range"), "Fields")); });
        });
    });
}

// Lets Word write the PDF itself. Nothing is caught here: a failure leaves -7 in ResultCode and
// goes to Execute's handler.
void TWordThread::ExportPdf(Dispatch& document) {
  const auto& o = Job.ParserInfo.WordConfig;
  ResultCode = -7;
  LogConverting();
  // The extended name stays in the member, so that Execute's check for a non-empty file looks at
  // the PDF.
  SpoolFile += ".pdf";
  // 17 is Word's PDF format and the zeros after it ask for the whole document. Item 7 includes
  // revision markup and 0 only the content; bookmark value 1 builds them from headings. The last
  // argument asks for PDF/A.
  document.Call("ExportAsFixedFormat",
                {SpoolFile, 17, false, 0, 0, 0, 0, o.HideDocumentRevisions ? 0 : 7, o.ConvertDocInfo, false,
                 o.CreateBookmarks ? 1 : 0, true, true, Format() == OutputFormat::PDFA});
}

// Prepares Word for the job's printer, then prints to it or into SpoolFile. The lines outside
// Guarded are required: if one throws, Execute's handler ends the job with the step code set last.
bool TWordThread::Print(Dispatch& app, Dispatch& document) {
  const auto& o = Job.ParserInfo.WordConfig;
  ResultCode = -3;
  if (o.RemovePrintCodes && !TextDocument()) RemovePrintCodes(document);
  ResultCode = -5;
  if (o.DetectPageSize)
    Guarded([&] {
      // The page is registered as a form both upright and turned, so a 595 by 842 page also gives
      // 842 by 595. Execute deletes the forms once Word is gone.
      const DispatchPtr ps = ObjectOf(document, "PageSetup");
      const double w = ps->Get("PageWidth").AsDouble(), h = ps->Get("PageHeight").AsDouble();
      FormName = MakeForm(w, h, false);
      FormNameRotated = MakeForm(h, w, false);
    });
  ResultCode = -8;
  const DispatchPtr options = ObjectOf(app, "Options");
  // Printing must be finished when PrintOut returns, because the document is closed soon
  // afterwards.
  Guarded([&] { options->Put("PrintBackground", false); });
  options->Put("MapPaperSize", false);
  // Dialog 97 is Word's printer setup. Choosing the printer through it, with DoNotSetAsSysDefault,
  // changes it for Word alone and leaves the system's default printer as it was.
  const DispatchPtr dialog = ObjectOf(app, "Dialogs")->Item(97).AsDispatch();
  dialog->Put("Printer", PrinterName);
  dialog->Put("DoNotSetAsSysDefault", 1);
  dialog->Call("Execute");
  Guarded([&] { options->Put("PrintBackground", false); });

  if (PrinterTarget()) {
    // Jobs for the same printer share this lock by its name; with multi-threaded printing the name
    // is empty.
    config::ScopedNamedLock printer(Job.MultiThreadedPrinting ? std::string() : Job.UsePrinter);
    LogStartPrinting();
    try {
      ObjectOf(app, "Documents")->Item(Job.DocumentFile).AsDispatch()->Call("PrintOut", PrintOutArgs({}));
      ResultCode = 0;
      LogStep("End printing: ");
    } catch (const std::exception&) {
      ResultCode = -8;
    }
    // WritePdfMarks overwrites ResultCode later, so the print's result is kept apart and put back
    // at the end of Execute. True is returned even after a failed print, which then takes the
    // normal closing path.
    printerResult_ = ResultCode;
    return true;
  }
  return PrintToFile(document);
}

// Prints into SpoolFile and waits for the file, with a second pass only when the first produced an
// empty one. An error from PrintOut or a stop request ends it at once with false.
bool TWordThread::PrintToFile(Dispatch& document) {
  for (int pass = 1; pass <= 2; ++pass) {
    ResultCode = -9;
    LogStartPrinting();
    try {
      document.Call("PrintOut", PrintOutArgs(SpoolFile));
      ResultCode = 0;
    } catch (const std::exception& e) {
      platform::log::Line(e.what());
      fs::DeleteFile(SpoolFile);
    }
    // ResultCode is still -9 here only if PrintOut threw, since success has set it to 0.
    if (ResultCode == -9 || StopRequested()) return false;
    ResultCode = -10;
    WaitForSpoolFile();
    if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
    if (StopRequested()) return false;
    ResultCode = -11;
    // The second pass counts as done even when the file is empty; Execute checks the file again
    // before it sets 0.
    if (pass == 2 || config::IsFileNonEmpty(SpoolFile)) return true;
    // Nothing came out: once more.
    fs::DeleteFile(SpoolFile);
    Wait(100);
  }
  return true;
}

// Hands the job's link, bookmark, note and form options to the maker and writes a pdfmark file
// beside the printed output. It needs the open document, so it must run before Close.
void TWordThread::WritePdfMarks(const DispatchPtr& app, const DispatchPtr& document) {
  const auto& o = Job.ParserInfo.WordConfig;
  ResultCode = -12;
  const bool wanted = o.ConvertInternetLinks || o.ConvertCrossDocLinks || o.ConvertCrossReferenceLinks ||
                      o.CreateLinksFromTOC || o.ConvertFootnoteLinks || o.CreateBookmarks ||
                      o.ConvertTextBoxesToArticleThreads || o.ConvertDocInfo || o.ConvertCommentstoPDFNotes ||
                      o.ConvertBookmarksToNamedDest || o.ConvertFormFields;
  if (!PdfTarget() || !wanted) return;
  // The maker lives only while it writes: it is gone before the document closes.
  TWordPdfMaker maker(app, document);
  // The job's values go in first and are read back after writing, so that the maker can add what
  // it finds in the document.
  if (o.ConvertDocInfo) {
    maker.DocInfo.Creator = Job.PDFCreator;
    maker.DocInfo.Title = Job.Title;
    maker.DocInfo.Author = Job.Author;
    maker.DocInfo.Subject = Job.Subject;
    maker.DocInfo.Keywords = Job.Keywords;
  }
  maker.InternetLinks = o.ConvertInternetLinks;
  maker.CrossDocLinks = o.ConvertCrossDocLinks;
  maker.CrossRefLinks = o.ConvertCrossReferenceLinks;
  maker.LinksFromToc = o.CreateLinksFromTOC;
  maker.FootnoteLinks = o.ConvertFootnoteLinks;
  maker.Bookmarks = o.CreateBookmarks;
  maker.AThreads = o.ConvertTextBoxesToArticleThreads;
  maker.ConvertDocInfo = o.ConvertDocInfo;
  maker.TextNotes = o.ConvertCommentstoPDFNotes;
  maker.BookmarksToNamedDestinations = o.ConvertBookmarksToNamedDest;
  maker.FormFields = o.ConvertFormFields;
  maker.RenameFormFields = o.AutorRenameFormFields;
  maker.HideCheckBox = o.HideCheckBox;
  maker.HideTextInput = o.HideTextInput;
  maker.HideDropDown = o.HideDropDown;
  maker.LinkType = o.LinkType;
  maker.LinkHighlight = o.LinkHighlight;
  maker.LinkColor = o.LinkColor;
  maker.LinkStyle = o.LinkStyle;
  maker.BookmarkOpenDepth = o.BookmarkOpenDepth;
  maker.Magnification = o.BookmarkMagnification;
  maker.DocOpenView = Job.DocOpenView;
  maker.DocOpenMagnification = Job.DocOpenMagnification;
  maker.DocOpenAtPage = Job.DocOpenAtPage;
  // Plain text gets no pdfmark file, and the job's title and author stay as they were.
  if (TextDocument()) {
    Job.PdfMarkFileName.clear();
    return;
  }
  Job.PdfMarkFileName = WorkFile(".ps");
  LogStep("Generating PDFMark for: ");
  for (const config::CustomHeadingRec& style : *config::HeadingStyles())
    if (style.Enabled) maker.AddHeadingStyle(style.Name, style.Level);
  // A failure here does not fail the job. The partial file is deleted and its name cleared, so
  // that the job goes on without marks instead of with broken ones.
  try {
    maker.WritePdfMarkFile(Job.PdfMarkFileName);
  } catch (const std::exception&) {
    fs::DeleteFile(Job.PdfMarkFileName);
    Job.PdfMarkFileName.clear();
  }
  if (o.ConvertDocInfo) {
    // A title from the maker replaces the job's, whereas its author only fills an empty one.
    if (!maker.DocInfo.Title.empty()) Job.Title = maker.DocInfo.Title;
    if (Job.Author.empty()) Job.Author = maker.DocInfo.Author;
    Job.PdfCreationDate = maker.DocInfo.CreationDate;
  }
}

// Runs the job from work copy to EndJob. Errors after Word's start end in one handler that closes
// whatever is still open, so the code after it runs for good and failed jobs alike.
void TWordThread::Execute() {
  automation::ScopedCallDeadline deadline(JobDeadline());
  const auto& o = Job.ParserInfo.WordConfig;
  PrepareDocumentFile();
  DispatchPtr app, document;
  bool closeFailed = false;
  std::string createError = std::string("Invalid class string: ") + kWordProgID;
  // A Word that cannot be made shows when the document is opened.
  try {
    app = CreateApplication(kWordProgID, true);
    // If only this call fails, app is already set and the job goes on with the version probed in
    // the constructor.
    ReadVersion(*app);
  } catch (const std::exception& e) {
    createError = e.what();
  }
  try {
    if (app) SetApplicationOptions(*app);
    ResultCode = -2;
    LogStep("Opening: ");
    if (!app) throw automation::AutomationError(createError);
    document = OpenDocument(*app);
    Wait(50);
    Guarded([&] { document->Call("Activate"); });
    Guarded([&] {
      document->Put("ShowSpellingErrors", false);
      document->Put("ShowGrammaticalErrors", false);
    });
    Guarded([&] { document->Put("SpellingChecked", true); });
    app->Put("Visible", Visible());
    ResultCode = -4;
    Guarded([&] {
      // Word reports -1 for an unprotected document, so 0 and above mean some protection.
      // Unprotect gets no password; where one is needed the call fails and the job goes on with
      // the document protected.
      if (document->Get("ProtectionType").AsInt() >= 0) document->Call("Unprotect");
    });
    SetUpPages(*app, *document);
    Guarded([&] {
      ResultCode = o.HideDocumentRevisions ? -51 : -52;
      document->Put("TrackRevisions", !o.HideDocumentRevisions);
      document->Put("ShowRevisions", !o.HideDocumentRevisions);
    });
    ResultCode = -6;
    // A negative TXTAlign leaves the alignment alone. A failure is logged, but the text is still
    // printed.
    if (TextDocument() && o.TXTAlign >= 0) {
      try {
        const DispatchPtr content = ObjectOf(*document, "Content");
        const DispatchPtr range =
            document->Call("Range", {content->Get("Start"), content->Get("End")}).AsDispatch();
        ObjectOf(*range, "ParagraphFormat")->Put("Alignment", o.TXTAlign);
      } catch (const std::exception& e) {
        LogFailure(e);
      }
    }
    // A job for a printer is printed even where Word could export, because an export only yields a
    // file.
    const bool exporting = NativeExport() && !PrinterTarget();
    bool printed = true;
    if (exporting) ExportPdf(*document);
    else printed = Print(*app, *document);
    if (printed && !StopRequested()) {
      if (!PrinterTarget() && config::IsFileNonEmpty(SpoolFile)) ResultCode = 0;
      // Word's own PDF already carries its links and bookmarks as exported, so the pdfmark step is
      // left out for it.
      const bool exported = exporting && ResultCode == 0 && Format() != OutputFormat::VRPRINT;
      if (!exported) WritePdfMarks(app, document);
    }
    // Marking the document as saved keeps Word from asking about the changes made above, a
    // question nobody would answer. The Normal template gets the same treatment before Quit.
    document->Put("Saved", true);
    document->Call("Close");
    document.reset();
    Guarded([&] { ObjectOf(*app, "NormalTemplate")->Put("Saved", true); });
    app->Call("Quit");
  } catch (const std::exception& e) {
    LogFailure(e);
    if (app) {
      // Open can fail after Word has loaded the document, so the active one is looked up in order
      // to be closed.
      if (!document) Guarded([&] { document = ObjectOf(*app, "ActiveDocument"); });
      if (document) {
        try {
          document->Put("Saved", true);
          document->Call("Close");
        } catch (const std::exception&) {
          closeFailed = true;
        }
      }
      Guarded([&] { ObjectOf(*app, "NormalTemplate")->Put("Saved", true); });
      Guarded([&] { app->Call("Quit"); });
    }
  }
  document.reset();
  app.reset();
  // printerResult_ is still 1 when no print was tried, and the code of the step that failed then
  // stands.
  if (PrinterTarget() && printerResult_ <= 0) ResultCode = printerResult_;
  if (o.DetectPageSize) DeleteForms();
  EndJob(OutputType(o.UseNativePDFExport));
  // A Word that would not close may hang: the watchdog shuts it down before
  // the job ends, and no new Word job starts meanwhile.
  if (closeFailed && ResultCode != kernel::kResultTimedOut) Park();
}

}  // namespace office
