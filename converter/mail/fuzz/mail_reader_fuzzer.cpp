// The splitter's readers on any bytes: an Internet message, a compound-file
// item, and RTF bodies; they end with content or an error, within bounds.
#include "converter/mail/EmlReader.h"
#include "converter/mail/MsgReader.h"
#include "converter/mail/RtfBody.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    char path[] = "/tmp/mail_reader_fuzzer.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
      if (::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
        mail::MailContent content;
        mail::ReadMsg(path, options, content, error);
      }
      ::close(fd);
      ::unlink(path);
    }
  }
  std::string out;
  mail::DeEncapsulateRtf("{\\rtf1\\fromhtml1 " + bytes, out);
  return 0;
}
