#pragma once
// Documents of the office suite: the suite reads the work copy and exports a
// PDF with its own module's filter, or prints it to the job's printer; the
// output pipeline turns the file into the folder's target.
#include "converter/office/AppParserThread.h"
#include "platform/automation.h"

#include <string>

namespace office {

inline constexpr const char* kOpenOfficeCreator = "Varnel Tessaline - OpenOffice parser";

class TOpenOfficeThread : public TAppParserThread {
public:
  explicit TOpenOfficeThread(config::JobOptions job);

protected:
  void Execute() override;

private:
  // The export with the document's own PDF filter into `folder` (the job's
  // own, with "/"); true with the PDF in SpoolFile. Once stored, the
  // document is closed and let go of (`document` is then empty).
  bool Export(std::shared_ptr<platform::automation::Dispatch>& document, const std::string& folder);
  // The print to PrinterName; true with the PostScript in SpoolFile.
  bool Print(platform::automation::Dispatch& document);
};

// The PDF export filter for `document`, loaded from the file `fileName`: the
// module of the file's extension, else the one of the services the document
// supports.
std::string PdfFilterOf(platform::automation::Dispatch& document, const std::string& fileName);

// The export's "FilterData" table of the job.
platform::automation::Variant PdfFilterData(const config::JobOptions& job);

}  // namespace office
