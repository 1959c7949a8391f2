/*
 * Describes in one table how fields of JobOptions are stored in job tickets and in folder files,
 * and whether clients may name them. JobFields() builds the table on its first call and hands out
 * the same one afterwards; TicketField and FolderField turn a row into the field description for
 * one of the two sides. A row holds a getter instead of a value, so the shared table carries no
 * job's data and works on whichever JobOptions is passed to the getter. The macros serve only to
 * write the rows and are undefined again after them.
 */
#include "converter/config/JobFields.h"

#include "converter/config/JobTicket.h"

namespace config::jobfields {

// JOB(member, ticket side, folder side, whether clients may name it).
// TICKET(form, step): written, and read plainly at that step; TICKET_ENUM:
// written as its texts, read through the reader's synonyms; TICKET_READ: a
// key the converter reads by its own rule but never writes.
// FOLDER(attribute, form, position[, value when missing]).
#define JOB(member, ticket, folder, parameter) \
  JobField{#member, +[](JobOptions& r) -> auto& { return r.member; }, ticket, folder, parameter}
// The arguments complete the qualified names, so TICKET(Int, Mail) becomes
// TicketSide{TicketRead::Mail, fields::Form::Int, nullptr, true}, and a misspelt form or step does
// not compile. The null pointer means the value has no table of texts, and the closing true marks
// the key as written. With Own as the step, as for OutputFolder, the key is still written in the
// given form, but reading it is left to the reader's own rule.
#define TICKET(form, read) TicketSide{TicketRead::read, fields::Form::form, nullptr, true}
// Stores the address of the text table, not a copy, so that table has to live as long as the rows,
// which is until the program ends. The step is fixed to Own because a plain read would not know
// the synonyms. Fields with the same choices share one table: ColorCompressMethod and
// GrayCompressMethod both point to kImageCompressMethodTexts, while MonoCompressMethod has its
// own.
#define TICKET_ENUM(table) TicketSide{TicketRead::Own, fields::Form::Enum, &table, true}
// Differs from TICKET(form, Own) only in the closing false. A value such as PrintRange or
// ZipPassword can thus arrive in a ticket, but its row keeps it out of the keys to be written.
// Changing a row from this macro to TICKET would make the value appear in written tickets, which
// matters most for the two passwords declared this way.
#define TICKET_READ(form) TicketSide{TicketRead::Own, fields::Form::form, nullptr, false}
// The position is independent of the row order: inFolder has 1 although its row stands near the
// end. The positions in the table run from 1 to 146 without a gap or a repeat, so the next free
// one is 147, and rows can be moved without renumbering. The optional last argument is text
// whatever the form, such as "10000" for an Int64 or "True" for a Bool; without it the braces stay
// empty and give an empty string_view. The view refers to a string literal, so nothing has to own
// the text.
#define FOLDER(key, form, position, ...) \
  FolderSide{key, fields::Form::form, position, std::string_view{__VA_ARGS__}}

namespace {

// Fills the ticket place of rows that are kept in folder files alone, such as InputFolder,
// sortOrder and the Schedule members. Each row that uses it is also marked kNoParam.
constexpr TicketSide kNoTicket{};
// Fills the folder place of rows without a folder attribute, among them the SMTP fields,
// CustomData and PrintRange. No row combines it with kNoTicket, since such a field would be stored
// on neither side.
constexpr FolderSide kNoFolder{};
// Each row marked with this also has a ticket side, be it a written one or one that is only read,
// as for Password.
constexpr bool kParam = true;
// Having a ticket side does not open a field to clients: ORIGOUTPUTFOLDER is written to tickets
// and DeleteEmptySubfolders is known on both sides, yet both rows carry this mark.
constexpr bool kNoParam = false;

}  // namespace

// The table is a function-local static, so the first call builds it, once even when several
// threads arrive together, and code that runs during static initialisation can already use it. It
// is const: callers share the same rows and cannot alter them for one another.
const std::vector<JobField>& JobFields() {
  // JOB turns the member's spelling into the row's name, the dot of a nested member included, as
  // in "Schedule.MondayStart". The folder attribute is spelled out separately and may differ:
  // Title is stored as "DocTitle", MPTIFF as "MultiPage", scriptTimeOut as "scriptTimeout".
  // Renaming a member therefore changes its ticket key, so that older tickets no longer match, but
  // leaves folder files alone. The forms can differ as well: JobOption is a text in tickets and a
  // number in folder files. The plus sign before each getter's lambda converts it to a plain
  // function pointer, whose type follows the member's type.
  static const std::vector<JobField> table{
      JOB(SMTP_TO_ADDRESS, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_ADDRESS, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_PORT, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_USER, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_PASSWORD, TICKET(Scrambled, Mail), kNoFolder, kParam),
      JOB(SMTP_ENCRYPTION, TICKET(Int, Mail), kNoFolder, kParam),
      JOB(SMTP_FROM_NAME, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_FROM_ADDRESS, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_SUCCESS_SUBJECT, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_SUCCESS_BODY, TICKET(MailBody, Mail), kNoFolder, kParam),
      JOB(SMTP_ERROR_SUBJECT, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_ERROR_BODY, TICKET(MailBody, Mail), kNoFolder, kParam),
      JOB(SMTP_SIZE_SUBJECT, TICKET(Text, Mail), kNoFolder, kParam),
      JOB(SMTP_SIZE_BODY, TICKET(MailBody, Mail), kNoFolder, kParam),
      JOB(ORIGPARSERID, TICKET(Text, Own), kNoFolder, kNoParam),
      JOB(ORIGJOBTYPE, TICKET(Text, Own), kNoFolder, kNoParam),
      JOB(ORIGMSGFILE, TICKET(Text, Own), kNoFolder, kNoParam),
      JOB(ORIGOUTPUTFOLDER, TICKET(Text, Own), kNoFolder, kNoParam),
      JOB(ORIGKDF, TICKET(Bool, Flags), kNoFolder, kNoParam),
      JOB(ORIGKOFE, TICKET(Bool, Flags), kNoFolder, kNoParam),
      JOB(KOFE, TICKET(Bool, Flags), FOLDER("KOFE", Bool, 96), kParam),
      JOB(KEF, TICKET(Bool, Flags), FOLDER("KEF", Bool, 97), kParam),
      JOB(KOF, TICKET(Bool, Flags), FOLDER("KOF", Bool, 98), kParam),
      JOB(KDF, TICKET(Bool, Flags), FOLDER("KDF", Bool, 99), kParam),
      JOB(OutputFolder, TICKET(Text, Own), FOLDER("outFolder", TextEsc, 2), kParam),
      JOB(ErrorFolder, TICKET(Text, Own), FOLDER("errorFolder", TextEsc, 3), kParam),
      JOB(OrigFolder, TICKET(Text, Own), FOLDER("origFolder", TextEsc, 4), kParam),
      JOB(JobType, TICKET(Text, Own), FOLDER("jobType", TextEsc, 7), kParam),
      JOB(DocumentResolution, TICKET(Text, Own), FOLDER("DocumentResolution", TextEsc, 8, "300"), kParam),
      JOB(DocumentPaperSize, TICKET(Text, Own), FOLDER("DocumentPaperSize", TextEsc, 9), kParam),
      JOB(PaperFormName, TICKET(Text, Own), FOLDER("PaperFormName", TextEsc, 10), kParam),
      JOB(LanguageLevel, TICKET(Text, Job), FOLDER("LanguageLevel", TextEsc, 145, "2"), kParam),
      JOB(OutputIntent, TICKET(Text, Job), FOLDER("OutputIntent", TextEsc, 40, "srgb"), kParam),
      JOB(PDFOrientation, TICKET(Int, Job), kNoFolder, kParam),
      JOB(CustomData, TICKET(Text, Job), kNoFolder, kParam),
      JOB(scriptLang, TICKET(Text, Job), FOLDER("scriptLang", Text, 34, "VBScript"), kParam),
      JOB(scriptSrc, TICKET(Text, Own), FOLDER("scriptSrc", TextEsc, 35), kParam),
      JOB(scriptTimeOut, TICKET(Int, Job), FOLDER("scriptTimeout", Int64, 36, "10000"), kParam),
      JOB(scriptAllowUI, TICKET(Bool, Job), FOLDER("scriptAllowUI", Bool, 37), kParam),
      JOB(UsePrinter, TICKET(Text, Job), FOLDER("UsePrinter", TextEsc, 11), kParam),
      JOB(MultiThreadedPrinting, TICKET(Bool, Job), FOLDER("MultiThreadedPrinting", Bool, 12), kParam),
      JOB(PrintEngine, TICKET(Int, Job), FOLDER("PrintEngine", Int, 13), kParam),
      JOB(PrintColors, TICKET(Int, Job), FOLDER("PrintColors", Int, 14), kParam),
      JOB(ShrinkToFit, TICKET(Bool, Job), FOLDER("ShrinkToFit", Bool, 15), kParam),
      JOB(ScalePage, TICKET(Bool, Job), FOLDER("ScalePage", Bool, 46), kParam),
      JOB(ConstrainProportions, TICKET(Bool, Job), FOLDER("ConstrainProportions", Bool, 47), kParam),
      JOB(ScaleIfLarger, TICKET(Bool, Job), FOLDER("ScaleIfLarger", Bool, 48), kParam),
      JOB(PlaceContentIn, TICKET(Int, Job), FOLDER("PlaceContentIn", Int, 49, "2"), kParam),
      JOB(FaxServer, TICKET(Text, Own), FOLDER("FaxServer", Text, 16), kParam),
      JOB(TSID, TICKET(Text, Fax), FOLDER("TSID", TextEsc, 17), kParam),
      JOB(FaxNumber, TICKET(Text, Fax), FOLDER("FaxNumber", Text, 18), kParam),
      JOB(RecipientName, TICKET(Text, Fax), FOLDER("RecipientName", TextEsc, 19), kParam),
      JOB(CoverPage, TICKET(Text, Own), FOLDER("CoverPage", TextEsc, 20), kParam),
      JOB(CoverPageSubject, TICKET(Text, Fax), FOLDER("CoverPageSubject", TextEsc, 21), kParam),
      JOB(CoverPageNotes, TICKET(Text, Fax), FOLDER("CoverPageNotes", TextEsc, 22), kParam),
      JOB(CoverFullName, TICKET(Text, Fax), FOLDER("CoverFullName", TextEsc, 23), kParam),
      JOB(CoverFaxNumber, TICKET(Text, Fax), FOLDER("CoverFaxNumber", TextEsc, 24), kParam),
      JOB(CoverEmail, TICKET(Text, Fax), FOLDER("CoverEmail", TextEsc, 25), kParam),
      JOB(CoverTitle, TICKET(Text, Fax), FOLDER("CoverTitle", TextEsc, 26), kParam),
      JOB(CoverCompany, TICKET(Text, Fax), FOLDER("CoverCompany", TextEsc, 27), kParam),
      JOB(CoverOffice, TICKET(Text, Fax), FOLDER("CoverOffice", TextEsc, 28), kParam),
      JOB(CoverDepartment, TICKET(Text, Fax), FOLDER("CoverDepartment", TextEsc, 29), kParam),
      JOB(CoverHomePhone, TICKET(Text, Fax), FOLDER("CoverHomePhone", TextEsc, 30), kParam),
      JOB(CoverWorkPhone, TICKET(Text, Fax), FOLDER("CoverWorkPhone", TextEsc, 31), kParam),
      JOB(CoverAddress, TICKET(Text, Fax), FOLDER("CoverAddress", TextEsc, 32), kParam),
      JOB(CoverBillingCode, TICKET(Text, Fax), FOLDER("CoverBillingCode", TextEsc, 33), kParam),
      JOB(JobOption, TICKET_ENUM(kJobOptionTexts), FOLDER("JobOption", Int, 41), kParam),
      JOB(CompatibilityLevel, TICKET_ENUM(kCompatibilityLevelTexts),
          FOLDER("CompatibilityLevel", Int, 42, "2"), kParam),
      JOB(AutoRotatePages, TICKET_ENUM(kAutoRotatePagesTexts), FOLDER("AutoRotatePages", Int, 43), kParam),
      JOB(ProcessColorModel, TICKET_ENUM(kProcessColorModelTexts), FOLDER("ProcessColorModel", Int, 44), kParam),
      JOB(CompressPages, TICKET(Bool, Pdf), FOLDER("CompressPages", Bool, 50, "True"), kParam),
      JOB(EmbedAllFonts, TICKET(Bool, Pdf), FOLDER("EmbedAllFonts", Bool, 51, "True"), kParam),
      JOB(SubsetFonts, TICKET(Bool, Pdf), FOLDER("SubsetFonts", Bool, 52, "True"), kParam),
      JOB(MaxSubsetPct, TICKET(Text, Pdf), FOLDER("MaxSubsetPct", TextTrim, 53), kParam),
      JOB(CompressColorImages, TICKET(Bool, Pdf), FOLDER("CompressColorImages", Bool, 57, "True"), kParam),
      JOB(CompressGrayImages, TICKET(Bool, Pdf), FOLDER("CompressGrayImages", Bool, 58, "True"), kParam),
      JOB(CompressMonoImages, TICKET(Bool, Pdf), FOLDER("CompressMonoImages", Bool, 59, "True"), kParam),
      JOB(ColorCompressMethod, TICKET_ENUM(kImageCompressMethodTexts), FOLDER("ColorCompressMethod", Int, 60), kParam),
      JOB(GrayCompressMethod, TICKET_ENUM(kImageCompressMethodTexts), FOLDER("GrayCompressMethod", Int, 61), kParam),
      JOB(MonoCompressMethod, TICKET_ENUM(kMonoCompressMethodTexts), FOLDER("MonoCompressMethod", Int, 62), kParam),
      JOB(ColorImageResolution, TICKET(Text, Pdf), FOLDER("ColorImageResolution", TextTrim, 54), kParam),
      JOB(GrayImageResolution, TICKET(Text, Pdf), FOLDER("GrayImageResolution", TextTrim, 55), kParam),
      JOB(MonoImageResolution, TICKET(Text, Pdf), FOLDER("MonoImageResolution", TextTrim, 56), kParam),
      JOB(DownsampleColorImages, TICKET(Bool, Pdf), FOLDER("DownsampleColorImages", Bool, 63), kParam),
      JOB(DownsampleGrayImages, TICKET(Bool, Pdf), FOLDER("DownsampleGrayImages", Bool, 64), kParam),
      JOB(DownsampleMonoImages, TICKET(Bool, Pdf), FOLDER("DownsampleMonoImages", Bool, 65), kParam),
      JOB(ColorImageDownsampleType, TICKET_ENUM(kDownsampleTypeTexts),
          FOLDER("ColorImageDownsampleType", Int, 66), kParam),
      JOB(GrayImageDownsampleType, TICKET_ENUM(kDownsampleTypeTexts),
          FOLDER("GrayImageDownsampleType", Int, 67), kParam),
      JOB(MonoImageDownsampleType, TICKET_ENUM(kDownsampleTypeTexts),
          FOLDER("MonoImageDownsampleType", Int, 68), kParam),
      JOB(Linearize, TICKET(Bool, Distiller), FOLDER("Linearize", Bool, 69), kParam),
      JOB(UseFlateCompression, TICKET(Bool, Distiller), FOLDER("UseFlateCompression", Bool, 84), kParam),
      JOB(ParseDSCCommentsForDocInfo, TICKET(Bool, Distiller), FOLDER("ParseDSCCommentsForDocInfo", Bool, 85), kParam),
      JOB(ParseDSCComments, TICKET(Bool, Distiller), FOLDER("ParseDSCComments", Bool, 86), kParam),
      JOB(PreserveOverprintSettings, TICKET(Bool, Distiller), FOLDER("PreserveOverprintSettings", Bool, 81), kParam),
      JOB(TransferFunctionInfo, TICKET(Bool, Distiller), FOLDER("TransferFunctionInfo", Bool, 92), kParam),
      JOB(ASCII85EncodePages, TICKET(Bool, Distiller), FOLDER("ASCII85EncodePages", Bool, 91), kParam),
      JOB(PreserveHalftoneInfo, TICKET(Bool, Distiller), FOLDER("PreserveHalftoneInfo", Bool, 93), kParam),
      JOB(LockDistillerParams, TICKET(Bool, Distiller), FOLDER("LockDistillerParams", Bool, 89), kParam),
      JOB(UCRandBGInfo, TICKET(Bool, Distiller), FOLDER("UCRandBGInfo", Bool, 82), kParam),
      JOB(MaxInlineImageSize, TICKET(Int, Distiller), FOLDER("MaxInlineImageSize", Int, 143), kParam),
      JOB(DefaultRenderingIntent, TICKET(Int, Distiller), FOLDER("DefaultRenderingIntent", Int, 83), kParam),
      JOB(OPM, TICKET(Int, Distiller), FOLDER("OPM", Int, 87), kParam),
      JOB(OffOptimizations, TICKET(Text, Distiller), FOLDER("OffOptimizations", TextTrim, 88), kParam),
      JOB(GrayImageDepth, TICKET(Text, Distiller), FOLDER("GrayImageDepth", TextTrim, 90), kParam),
      JOB(EncryptPDF, TICKET(Bool, Security), FOLDER("EncryptPDF", Bool, 70), kParam),
      JOB(EncryptMeta, TICKET(Bool, Security), FOLDER("EncryptMeta", Bool, 71), kParam),
      JOB(EncryptMethod, TICKET(Int, Security), FOLDER("EncryptMethod", Int, 72), kParam),
      JOB(UserPwd, TICKET(Scrambled, Security), FOLDER("UserPwd", ScrambledEsc, 73), kParam),
      JOB(OwnerPwd, TICKET(Scrambled, Security), FOLDER("OwnerPwd", ScrambledEsc, 74), kParam),
      JOB(NotCopy, TICKET(Bool, Security), FOLDER("NotCopy", Bool, 75), kParam),
      JOB(NotPrint, TICKET(Bool, Security), FOLDER("NotPrint", Bool, 76), kParam),
      JOB(NotChange, TICKET(Bool, Security), FOLDER("NotChange", Bool, 77), kParam),
      JOB(NotAdd, TICKET(Bool, Security), FOLDER("NotAdd", Bool, 78), kParam),
      JOB(ContentCopying, TICKET(Int, Security), FOLDER("ContentCopying", Int, 108), kParam),
      JOB(ContentAccess, TICKET(Int, Security), FOLDER("ContentAccess", Int, 109), kParam),
      JOB(ChangesAllowed, TICKET(Int, Security), FOLDER("ChangesAllowed", Int, 110), kParam),
      JOB(PrintingAllowed, TICKET(Int, Security), FOLDER("PrintingAllowed", Int, 111), kParam),
      JOB(Title, TICKET(Text, DocInfo), FOLDER("DocTitle", TextEsc, 112), kParam),
      JOB(Author, TICKET(Text, DocInfo), FOLDER("DocAuthor", TextEsc, 113), kParam),
      JOB(Subject, TICKET(Text, DocInfo), FOLDER("DocSubject", TextEsc, 114), kParam),
      JOB(Keywords, TICKET(Text, DocInfo), FOLDER("DocKeywords", TextEsc, 115), kParam),
      JOB(AttachOriginalFile, TICKET(Bool, DocInfo), FOLDER("AttachOriginalFile", Bool, 146), kParam),
      JOB(DocOpenView, TICKET(Int, Viewer), FOLDER("DocOpenView", Int, 116), kParam),
      JOB(DocOpenAtPage, TICKET(Int, Viewer), FOLDER("DocOpenAtPage", Int, 117, "1"), kParam),
      JOB(HideToolBar, TICKET(Bool, Viewer), FOLDER("HideToolBar", Bool, 118), kParam),
      JOB(HideMenubar, TICKET(Bool, Viewer), FOLDER("HideMenubar", Bool, 119), kParam),
      JOB(HideWindowUI, TICKET(Bool, Viewer), FOLDER("HideWindowUI", Bool, 120), kParam),
      JOB(CenterWindow, TICKET(Bool, Viewer), FOLDER("CenterWindow", Bool, 122), kParam),
      JOB(ResizeWindow, TICKET(Bool, Viewer), FOLDER("ResizeWindow", Bool, 121), kParam),
      JOB(FullScreen, TICKET(Bool, Viewer), FOLDER("FullScreen", Bool, 123), kParam),
      JOB(DocOpenMagnification, TICKET(Int, Viewer), FOLDER("DocOpenMagnification", Int, 124), kParam),
      JOB(PageLayout, TICKET(Int, Viewer), FOLDER("PageLayout", Int, 125), kParam),
      JOB(ImageDevice, TICKET(Text, Raster), FOLDER("ImageDevice", TextEsc, 38, "tiff24lzw"), kParam),
      JOB(FileNameSuffix, TICKET(Text, Raster), FOLDER("FileNameSuffix", TextEsc, 39, "%d"), kParam),
      JOB(TextAlphaBits, TICKET(Int, Raster), FOLDER("TextAlphaBits", Int, 102, "1"), kParam),
      JOB(GraphicsAlphaBits, TICKET(Int, Raster), FOLDER("GraphicsAlphaBits", Int, 103, "1"), kParam),
      JOB(Interpolate, TICKET(Int, Raster), FOLDER("ImageInterpolate", Int, 104), kParam),
      JOB(UseWTS, TICKET(Bool, Raster), FOLDER("UseWTS", Bool, 106), kParam),
      JOB(UseCIEColor, TICKET(Bool, Raster), FOLDER("UseCIE", Bool, 105, "True"), kParam),
      JOB(MPTIFF, TICKET(Bool, Raster), FOLDER("MultiPage", Bool, 79), kParam),
      JOB(DitheringMethod, TICKET(Int, Raster), FOLDER("DitheringMethod", Int, 107), kParam),
      JOB(FillOrder, TICKET(Int, Raster), FOLDER("FillOrder", Int, 80), kParam),
      JOB(JPGQuality, TICKET(Int, Raster), FOLDER("JPGQuality", Int, 45, "75"), kParam),
      JOB(StampFile, TICKET(Text, Own), FOLDER("StampFile", TextEsc, 100), kParam),
      JOB(PDFCreator, TICKET_READ(Text), kNoFolder, kParam),
      JOB(ZipPassword, TICKET_READ(Text), kNoFolder, kParam),
      JOB(Password, TICKET_READ(Text), kNoFolder, kParam),
      JOB(PrintRange, TICKET_READ(Int), kNoFolder, kParam),
      JOB(PrintRangeName, TICKET_READ(Text), kNoFolder, kParam),
      JOB(DeleteEmptySubfolders, TICKET_READ(Bool), FOLDER("DeleteEmptySubfolders", Bool, 144), kNoParam),
      JOB(OrigDeleteEmptySubfolders, TICKET_READ(Bool), kNoFolder, kNoParam),
      JOB(ORIGEncryptPDF, TICKET_READ(Bool), kNoFolder, kNoParam),
      JOB(ORIGAttachOriginalFile, TICKET_READ(Bool), kNoFolder, kNoParam),
      JOB(ORIGSTAMPFILE, TICKET_READ(Text), kNoFolder, kNoParam),
      JOB(InputFolder, kNoTicket, FOLDER("inFolder", TextEsc, 1), kNoParam),
      JOB(sortOrder, kNoTicket, FOLDER("sortOrder", Int, 5), kNoParam),
      JOB(filesToList, kNoTicket, FOLDER("filesToList", Int, 6, "5"), kNoParam),
      JOB(ProcessSubfolders, kNoTicket, FOLDER("ProcessSubfolders", Bool, 94), kNoParam),
      JOB(ProcessAllFiles, kNoTicket, FOLDER("ProcessAllFiles", Bool, 95), kNoParam),
      JOB(UIStampFile, kNoTicket, FOLDER("UIStampFile", TextEsc, 101), kNoParam),
      JOB(InputFolderStatus, kNoTicket, FOLDER("InputFolderStatus", Int, 126), kNoParam),
      JOB(Schedule.MondayStart, kNoTicket, FOLDER("MondayStartTime", Number, 127), kNoParam),
      JOB(Schedule.MondayStop, kNoTicket, FOLDER("MondayStopTime", Number, 128), kNoParam),
      JOB(Schedule.TuesdayStart, kNoTicket, FOLDER("TuesdayStartTime", Number, 129), kNoParam),
      JOB(Schedule.TuesdayStop, kNoTicket, FOLDER("TuesdayStopTime", Number, 130), kNoParam),
      JOB(Schedule.WednesdayStart, kNoTicket, FOLDER("WednesdayStartTime", Number, 131), kNoParam),
      JOB(Schedule.WednesdayStop, kNoTicket, FOLDER("WednesdayStopTime", Number, 132), kNoParam),
      JOB(Schedule.ThursdayStart, kNoTicket, FOLDER("ThursdayStartTime", Number, 133), kNoParam),
      JOB(Schedule.ThursdayStop, kNoTicket, FOLDER("ThursdayStopTime", Number, 134), kNoParam),
      JOB(Schedule.FridayStart, kNoTicket, FOLDER("FridayStartTime", Number, 135), kNoParam),
      JOB(Schedule.FridayStop, kNoTicket, FOLDER("FridayStopTime", Number, 136), kNoParam),
      JOB(Schedule.SaturdayStart, kNoTicket, FOLDER("SaturdayStartTime", Number, 137), kNoParam),
      JOB(Schedule.SaturdayStop, kNoTicket, FOLDER("SaturdayStopTime", Number, 138), kNoParam),
      JOB(Schedule.SundayStart, kNoTicket, FOLDER("SundayStartTime", Number, 139), kNoParam),
      JOB(Schedule.SundayStop, kNoTicket, FOLDER("SundayStopTime", Number, 140), kNoParam),
      JOB(Schedule.Enabled, kNoTicket, FOLDER("SchedulerEnabled", Bool, 141), kNoParam),
      JOB(Schedule.DayMask, kNoTicket, FOLDER("StartDays", Int, 142), kNoParam),
  };
  // Handing out a reference avoids copying the rows, and since the vector does not change after it
  // is built, a pointer to a row stays valid as long as the table does.
  return table;
}

#undef JOB
#undef TICKET
#undef TICKET_ENUM
#undef TICKET_READ
#undef FOLDER

// Uses the row's name as the key, so a ticket key is the member's own spelling: Title stays
// "Title" here, while FolderField gives "DocTitle" for the same row. There is no check that the
// row has a ticket side. A row with kNoTicket still yields a field, so whoever calls this has to
// pick the rows first, and has to look at f.ticket for the reading step and for whether the key is
// written, as neither is part of the result.
fields::Field<JobOptions> TicketField(const JobField& f) {
  // The enums pointer is null except for TICKET_ENUM rows, where it brings along the texts for the
  // Enum form.
  return {f.name, f.ticket.form, f.get, f.ticket.enums};
}

// Leaves the last member of the field at its default, because no folder side uses the Enum form:
// the fields that are texts in tickets are stored here as Int. The position and the value for a
// missing attribute are not carried over either, so code that needs them takes them from f.folder.
// As with TicketField, a row without this side is not refused; for kNoFolder the key is just what
// an empty FolderSide holds.
fields::Field<JobOptions> FolderField(const JobField& f) { return {f.folder.key, f.folder.form, f.get}; }

}  // namespace config::jobfields
