#pragma once
// What the tests of a running service ask it through its mailbox: the
// kernel's own message, so it lives beside the kernel, not in the support
// every test program links.
#include <chrono>
#include <filesystem>
#include <string>

#include "converter/config/Messenger.h"
#include "converter/kernel/Log.h"
#include "tests/support/InstallRoot.h"

namespace kerneltest {

// Asks the service of an installation root for debug dumps until one shows
// no running job (a job's output is there a moment before it is counted
// out); the last dump. Its lines give each kind's running jobs.
inline std::string DumpWhenIdle(const std::string& installRoot) {
  using namespace std::chrono_literals;
  const std::string file = installRoot + "LogFiles/debug.log";
  std::string dump;
  WaitFor([&] {
    std::filesystem::remove(file);
    config::SetMessengerFolder(installRoot + "configs/locks/mailslot/");
    kernel::SendToBox(kernel::kServiceBox, "#debug# ");
    config::SetMessengerFolder("");
    if (!WaitFor([&] { return ReadAll(file).find("DEBUG INFO END") != std::string::npos; }, 20s)) return false;
    dump = ReadAll(file);
    return dump.find("] Active threads: 0\r\n") != std::string::npos;
  }, 30s);
  return dump;
}

}  // namespace kerneltest
