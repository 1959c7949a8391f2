// The splitter's readers on any bytes: an Internet message, a compound-file
// item, and RTF bodies; they end with content or an error, within bounds.
#include "converter/mail/EmlReader.h"
#include "converter/mail/MsgReader.h"
#include "converter/mail/RtfBody.h"
#include "platform/fs.h"
#include "platform/ids.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  mail::ReadOptions options;
  options.limits.maxParts = 200;
  options.limits.maxMimeDepth = 20;
  options.limits.maxBytesWritten = 8 << 20;
  std::string error;
  {
    mail::MailContent content;
    mail::ReadEmlBytes(bytes, options, content, error);
  }
  {
    // The compound-file reader works on files.
    std::string path;
    try {
      path = platform::ids::MakeTempFile({}, "mail_reader_fuzzer.");
    } catch (const std::exception&) {
      return 0;
    }
    if (platform::fs::WriteFile(path, bytes)) {
      mail::MailContent content;
      mail::ReadMsg(path, options, content, error);
    }
    ::unlink(path.c_str());
  }
  std::string out;
  mail::DeEncapsulateRtf("{\\rtf1\\fromhtml1 " + bytes, out);
  return 0;
}
