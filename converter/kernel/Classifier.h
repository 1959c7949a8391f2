#pragma once
// Typing a document by its extension and its first bytes, and the per-kind
// limit test of the folder watcher.
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/config/JobOptions.h"
#include "converter/config/ParserKind.h"

namespace kernel {

struct Classification {
  // A kind's identifier, or the marks UNKNOWN, NOFILE, INVALIDSIZE, JOB, LOCK.
  config::ParserId ParserID = config::ParserKind::Unknown;
  std::string DocumentType;
  std::string Extra;
};
// A document held open: fd is read, fileName gives only the extension.
Classification ClassifyFile(int fd, const std::string& fileName, const config::JobOptions& job);
// The pattern anywhere within count bytes (at most 2,049) from offset (1 reads as 0).
bool FileContainsBytes(const std::string& fileName, int64_t offset, int count, std::string_view pattern);
bool DescriptorContainsBytes(int fd, int64_t offset, int count, std::string_view pattern);
// The application section of tessaline.ini that holds a kind's settings,
// or kAppKindCount for none.
int AppKindOfParser(const config::ParserId& parserID);
// A kind's thread limit ("Threads" of its section; 3 without one).
int KindThreadLimit(const config::ParserId& parserID);
// True when no new job of the kind may start now.
bool IsParserBusy(const config::ParserId& parserID, const config::JobOptions& job);

}  // namespace kernel
