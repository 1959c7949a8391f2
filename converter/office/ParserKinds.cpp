#include "converter/office/ParserKinds.h"

#include "converter/config/ProgramSettings.h"
#include "converter/office/OpenOfficeThread.h"
#include "platform/fs.h"
#include "platform/office_suite.h"

namespace office {

void RegisterParserKinds() {
  platform::office::SuiteOptions suite;
  if (platform::office::SuiteInstalled(suite.programFolder)) {
    // The suite's profiles and pipes live in the converter's own work root,
    // known once the program's paths are loaded.
    suite.stateFolderOf = [] { return platform::fs::IncludeTrailingSlash(config::GetWorkTempFolder()) + "office"; };
    platform::office::RegisterSuite(suite);
  }
  kernel::RegisterParserKind("OPENOFFICE", [](config::JobOptions job, const std::string&) {
    return std::make_shared<TOpenOfficeThread>(std::move(job));
  });
}

}  // namespace office
