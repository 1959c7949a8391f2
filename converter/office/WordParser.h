#pragma once
// Word documents: Word opens and prepares the document, prints it to
// PostScript through a printer of the job's own (or exports a PDF itself,
// 2007 and later), the Word pdfmark maker adds what printing loses, and the
// file goes to the output pipeline.
#include "converter/office/OfficeThread.h"

#include <string>

namespace office {

inline constexpr const char* kWordProgID = "Word.Application";

class TWordThread : public TOfficeThread {
public:
  // openFormat: the matched association's format value; "text" opens the
  // document as plain text. Reads Word's version first when it is unknown
  // (throws when Word cannot be started for it).
  TWordThread(config::JobOptions job, std::string openFormat);

  const std::string OpenFormat;

protected:
  void Execute() override;

private:
  using Dispatch = platform::automation::Dispatch;
  bool TextDocument() const;
  bool NativeExport() const;
  void PrepareDocumentFile();
  void SetApplicationOptions(Dispatch& app);
  DispatchPtr OpenDocument(Dispatch& app);
  void SetUpPages(Dispatch& app, Dispatch& document);
  void RemovePrintCodes(Dispatch& document);
  void ExportPdf(Dispatch& document);
  // Both false when the job goes straight to closing (a failed or stopped print).
  bool Print(Dispatch& app, Dispatch& document);
  bool PrintToFile(Dispatch& document);
  void WritePdfMarks(const DispatchPtr& app, const DispatchPtr& document);

  int openFormatValue_ = 0;
  // The result of a print straight to the printer (1 while none ran).
  int32_t printerResult_ = 1;
  platform::automation::Variant encoding_;
};

}  // namespace office
