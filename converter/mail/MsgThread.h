#pragma once
// The "EMAIL" parser kind: a saved mail message (".eml", ".msg", ".mbx")
// is not converted itself; `mailsift` splits it into documents (body with
// header lines, attachments) in a parts folder, each with a ticket made from
// the job file written here, and the folder watcher converts them like any
// other input. Merged parts are joined into one PDF by the end of the last
// part's job; until then a merged message stays in progress.
#include "converter/config/ParserTable.h"
#include "converter/kernel/ParserThread.h"

#include <string>

namespace mail {

// Writes the job file the parts' tickets are copied from (section "JO").
// True when the job file exists afterwards; failures are swallowed.
bool WriteMailJobFile(const std::string& jobFileName, const std::string& messageFileName,
                      const config::TEmailParserConfig& emailConfig, const config::JobOptions& job);

// The words of mailsift's command line after the program (each option and
// each value one word; Booleans "-1" or "0").
std::vector<std::string> MailSiftArguments(const config::JobOptions& job, const config::TEmailParserConfig& config,
                                           const std::string& partsFolder, const std::string& installFolder,
                                           const std::string& jobFile);

class TMsgThread : public kernel::TSimpleThread {
public:
  explicit TMsgThread(config::JobOptions job);

protected:
  void Execute() override;
};

}  // namespace mail
