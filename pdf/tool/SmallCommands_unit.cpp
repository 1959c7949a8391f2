/*
 * Holds the small commands: an encryption test, page counts, an information report, a blank page,
 * a rewrite in place and form filling. They share one pattern: arguments are read by position,
 * options go through a table into a local record, and exceptions are turned into a return code
 * where they are caught. The two commands that change an existing document load it through a
 * reader, carry it over to a writer and save at the very end.
 */
#include "pdf/tool/SmallCommands_unit.h"

#include <cstdio>
#include <iostream>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "pdf/tool/DocumentOptions_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using pdfcore::TPDFReader;

// Opens the file with an empty password. Either sign of encryption gives 1, as does the error for
// a file that needs a password; another std::exception gives 0, so 0 can also mean that the file
// could not be read.
int32_t IsPDFEncrypted(const std::string& fileName) {
  try {
    auto reader = TPDFReader::Create(fileName, "", true, false);
    return reader->IsEncrypted || reader->HasEncryptEntry ? 1 : 0;
  } catch (const pdfcore::EPDFEncryptedError&) {
    return 1;  // encrypted, though it does not open without its password
  } catch (const std::exception&) {
    return 0;
  }
}


int32_t CountTIFFPages(const std::string& fileName) { return pdfraster::QueryImageInfo(fileName, "pages"); }

int32_t CountDocumentPages(const std::string& fileName, const std::string& password) {
  // The extension alone picks the way of counting, in either case: "SCAN.TIF" is counted as a
  // TIFF.
  const std::string ext = platform::text::LowerCase(platform::fs::ExtractFileExt(fileName));
  try {
    if (ext == ".pdf") {
      auto reader = TPDFReader::Create(fileName, password, true, false);
      // A count of an encrypted file the password does not open would be a
      // guess from unreadable data.
      if (!PasswordOpens(*reader)) return -1;
      return reader->GetPageCount();
    }
    if (ext == ".tif" || ext == ".tiff" || ext == ".fax") return CountTIFFPages(fileName);
  } catch (const std::exception&) {
    return -1;
  }
  // Any other extension counts as a single page without the file being opened, so 1 does not prove
  // that it exists.
  return 1;
}

// The report is written even when reading throws, from whatever info holds by then. A report that
// cannot be written returns 1 and hides the result of the reading; otherwise that result is passed
// on, with -1 for an exception.
int32_t WriteInformationReport(const std::string& fileName, const std::string& reportFile,
                               const std::string& password, TdocprobeParams& info) {
  int32_t result;
  try {
    result = ReadPDFDocumentInfo(fileName, password, info);
  } catch (const std::exception&) {
    result = -1;
  }
  info.FreeObjects();
  std::string error;
  if (!WriteInfoMarkerFile(reportFile, info, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return result;
}

namespace {

// In points, 72 to the inch, this is 200 inches.
constexpr double kLargestPageSide = 14400;

// A decimal number written with either separator; Def otherwise.
double DecimalValue(std::string text, double def) {
  // Text is a copy, so the caller's string keeps its comma: "595,5" is read as 595.5.
  for (char& c : text)
    if (c == ',') c = '.';
  return platform::text::TryStrToFloat(platform::text::Trim(text)).value_or(def);
}

}  // namespace

int32_t RunBlankPageCommand(const TCommandLine& args) {
  try {
    const std::string output = args.WideArgStr(2);
    if (output.empty() || output.front() == '-') throw pdfbase::EPDFError("No output file given.");
    // A missing or unreadable size quietly falls back to 612 by 792 points, which is 8.5 by 11
    // inches. A number that can be read but is out of range is refused below instead.
    const double width = DecimalValue(args.WideArgStr(3), 612), height = DecimalValue(args.WideArgStr(4), 792);
    // The test is written as a negated range so that NaN, which fails every comparison, is refused
    // too.
    for (double side : {width, height})
      if (!(side > 0 && side <= kLargestPageSide))
        throw pdfbase::EPDFError("Page size out of range (above 0 up to 14400 points): " + args.WideArgStr(3) + " x " +
                                 args.WideArgStr(4));
    auto writer = pdfcore::TPDFWriter::CreateInMemory();
    writer->DocInfo.Author = "Author";
    writer->DocInfo.Title = "Title";
    writer->DocInfo.Subject = "Subject";
    writer->DocInfo.Keywords = "Keywords";
    writer->DocInfo.Producer = pdfcore::EncodePDFTextString(ProducerText());
    {
      // The creator works on the writer through a bare pointer. The inner block ends its life
      // before the Info dictionary is built and the file is saved.
      pdfcompose::TPDFCreator creator(writer.get());
      creator.SetPageSize(float(width), float(height));
      creator.NewPage(0);
    }
    writer->BuildInfoDictionary();
    writer->SetOutputFile(output);
    pdfcore::TSaveOptions options;
    options.Renumber = false;
    options.FillXrefGaps = false;
    pdfcore::TSaveStep reached = pdfcore::TSaveStep::Catalog;
    writer->Save(reached, options);
    return 0;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return -1;
  }
}

TOptionTable OpenPasswordOptions(TReadCommandLine& line) {
  TOptionTable table;
  table.Add(OpenPasswordOption(line.Password));
  return table;
}

// The count itself is the return value, so -1 stands for a failure and must not be taken for a
// number of pages.
int32_t RunPageCountCommand(const TCommandLine& args) {
  TReadCommandLine line;
  ReadOptions(args, OpenPasswordOptions(line));
  return CountDocumentPages(args.WideArgStr(2), line.Password);
}

int32_t RunInformationReportCommand(const TCommandLine& args) {
  TReadCommandLine line;
  ReadOptions(args, OpenPasswordOptions(line));
  TdocprobeParams info;
  return WriteInformationReport(args.WideArgStr(2), args.WideArgStr(3), line.Password, info);
}

TOptionTable RewriteInPlaceOptions(TRewriteCommandLine& line) {
  TOptionTable table;
  table.Add(PDFASwitch(line.PDFA))
      .Add(ViewOptions(line.Viewer))
      .Add(LinearizeOption(line.Linearize, TOtherText::False, false))
      .Add(VersionOption([&line](const std::string& text) { line.Version = VersionSelector(text); }))
      .Add(OpenPasswordOption(line.Password))
      .Add(Text({"-oi"}, line.OutputIntent).Named("PROFILE"))
      .Add(Text({kEncryptAsOption}, line.Encryption.EncryptAs).Named("PDF"));
  return table;
}

// The same path is opened and saved, so the input is replaced. The step code from RunRewrite is
// not passed on: any result other than 0 becomes -1.
int32_t RunRewriteInPlaceCommand(const TCommandLine& args) {
  const std::string file = args.WideArgStr(2);
  TRewriteCommandLine line;
  ReadOptions(args, RewriteInPlaceOptions(line));
  const TInfoTexts noTexts{};
  const int32_t result = RunRewrite([&](TDocumentRewrite& rewrite) {
    rewrite.Open(file, line.Password);
    pdfcore::TPDFWriter& w = *rewrite.Writer;
    const int32_t version = line.Version;
    // Versions 2 to 8 are passed on as a digit and the rest as 'd'; 1 is then set by hand, which
    // has to come after this call to last.
    ApplyVersionDigit(w, version >= 2 && version <= 8 ? char('0' + version) : 'd', *rewrite.Reader);
    if (version == 1) w.VersionChar = '1';
    if (line.PDFA) {
      pdfbase::EnsureICCProfiles();
      w.WriteOutputIntent = true;
      // A PDF/A file needs a profile; sRGB when none is named.
      w.OutputProfile = line.OutputIntent.empty() ? "srgb" : line.OutputIntent;
    }
    rewrite.Step = -301;
    ApplyInfoTexts(w, noTexts);
    ApplyInfoStep(*rewrite.Reader, w, noTexts);
    // Tested only after the Info step, and a document without an Info dictionary gets no dates.
    // ModDate is renewed on each run, while an existing CreationDate is kept.
    if (w.Info) {
      const std::string now = pdfcore::DateTimeToPDFDate(pdfcore::NowDateTime());
      w.Info->SetValue("ModDate", pdfcore::MakePDFObject<pdfcore::TPDFString>(now));
      if (!w.Info->GetValue("CreationDate")) w.Info->SetValue("CreationDate", pdfcore::MakePDFObject<pdfcore::TPDFString>(now));
    }
    // A PDF/A file gets the writer's own packet, which claims the part.
    if (!line.PDFA) ApplyXMPStep(*rewrite.Reader, w, noTexts, TXMPRows{true, false, {}});
    // The rewrite takes no viewer preference options: the file's stay.
    rewrite.WriteViewerPreferences = false;
    rewrite.Save(file, line.Encryption, line.Viewer, line.Linearize);
  });
  return result == 0 ? 0 : -1;
}

// Arguments are the input, the output and the form data, in that order. A word starting with '-'
// in the place of either of the last two counts as missing, so an option is not taken for a file
// name.
int32_t RunFillFormCommand(const TCommandLine& args) {
  const std::string input = args.WideArgStr(2), data = args.WideArgStr(4);
  std::string output = args.WideArgStr(3);
  if (!output.empty() && output.front() == '-') output.clear();
  try {
    if (!platform::fs::FileExists(input)) throw pdfbase::EPDFError("Input file not found: " + input);
    if (output.empty()) throw pdfbase::EPDFError("No output file given.");
    if (data.empty() || data.front() == '-') throw pdfbase::EPDFError("No form data file given.");
    if (!platform::fs::FileExists(data)) throw pdfbase::EPDFError("Form data file not found: " + data);
    pdfbase::EnsureStandardFonts();
    pdfbase::EnsureFontMap();
    // The input is opened with an empty password, so a document that needs one is refused just
    // below, before anything is written.
    auto reader = TPDFReader::Create(input, "", false, false);
    if ((reader->HasEncryptEntry && !reader->IsEncrypted) || !PasswordOpens(*reader))
      throw pdfbase::EPDFError("The document is encrypted and does not open: " + input);
    // The output may be the input: its streams are read before writing.
    reader->StreamsInMemory = true;
    reader->LoadAllObjects();
    auto writer = pdfcore::TPDFWriter::CreateInMemory();
    // Cleared before the copying starts, so that annotations, outlines and threads are kept.
    writer->DropAnnotations = writer->DropOutlines = writer->DropThreads = false;
    ApplyVersionDigit(*writer, 'd', *reader);
    const int count = reader->GetPageCount();
    // Pages go in first, because outlines, page labels, annotations and form fields all refer to
    // them.
    for (int p = 1; p <= count; ++p) reader->AddPage(writer.get(), p);
    reader->AddOutlines(writer.get(), false);
    reader->AddPageLabels(writer.get());
    reader->AddLayers(writer.get());
    reader->AddNamesObject(writer.get());
    reader->AddArticleThreads(writer.get());
    reader->AddAnnotations(writer.get());
    reader->AddFormFields(writer.get());
    CopyInfoEntries(*reader, *writer);
    // Has to be read while the reader still exists; it is released further down, before saving.
    writer->Linearize = reader->IsLinearized;
    {
      // Filling comes after AddFormFields, since the creator works on the fields already in the
      // writer.
      pdfcompose::TPDFCreator creator(writer.get());
      creator.FillFormFromFile(data);
    }
    // The file is closed before WriteDocument runs, so that an output with the same path is not
    // written while the input is still open.
    reader->CloseFile();
    reader.reset();
    writer->DocInfo.Producer = pdfcore::EncodePDFTextString(ProducerText());
    int32_t step = 0;
    WriteDocument(*writer, output, 1, 0, step);
    // An aborted save throws nothing here, so the flag is checked to tell it from success.
    return writer->Aborted ? -777 : 0;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return -1;
  }
}

}  // namespace pdftool
