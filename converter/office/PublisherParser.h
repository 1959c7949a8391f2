#pragma once
// Publisher publications: Publisher opens the publication and prints it to
// PostScript (the 2000 edition through its own print command), or exports a
// PDF (2007 and later); for PDF targets the Publisher pdfmark maker writes
// the publication's links first, and the file goes to the output pipeline.
#include "converter/office/OfficeThread.h"

namespace office {

inline constexpr const char* kPublisherProgID = "Publisher.Application";
// The 2000 edition's automation object.
inline constexpr const char* kPublisher2000ProgID = "MSPublisher.AppInternals";

// The export's print style of a ConvertView value.
int PublisherPrintStyle(int convertView);

class TPublisherThread : public TOfficeThread {
public:
  explicit TPublisherThread(config::JobOptions job);

protected:
  void Execute() override;

private:
  using Dispatch = platform::automation::Dispatch;
  bool NativeExport() const;
  void WritePdfMarks(const DispatchPtr& document);
  void ExportPdf(Dispatch& document);
  void PrintToPrinter(Dispatch& document);
  void PrintToFile(const DispatchPtr& document);
  void PrintWith2000(Dispatch& app, const DispatchPtr& document);
};

}  // namespace office
