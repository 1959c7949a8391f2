#pragma once
// Documents of the office suite: the suite opens the work copy and exports a
// PDF with its own module's filter, which the output pipeline turns into the
// folder's target.
#include "converter/kernel/ParserThread.h"
#include "platform/automation.h"

#include <string>

namespace office {

inline constexpr const char* kOpenOfficeCreator = "Varnel Tessaline - OpenOffice parser";

class TOpenOfficeThread : public kernel::TSimpleThread {
public:
  using kernel::TSimpleThread::TSimpleThread;

  // The file the suite produced (the input of the output pipeline).
  std::string SpoolFile;

protected:
  void Execute() override;
};

// The PDF export filter of the module that loaded `document`, chosen by the
// services the document supports.
std::string PdfFilterOf(platform::automation::Dispatch& document);

// The export's "FilterData" table of the job.
platform::automation::Variant PdfFilterData(const config::JobOptions& job);

}  // namespace office
