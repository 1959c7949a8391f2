/*
 * Holds the process-wide role flags, the version text and the started flag, and hands out the log
 * file lock and the per-kind gates, which are built on first use and then kept.
 */
#include "converter/kernel/Kernel.h"

#include <array>
#include <memory>

#include "converter/config/ParserKind.h"
#include "converter/config/ProductVersion.h"

namespace kernel {

std::atomic<bool> ServiceRole{false};
std::atomic<bool> ConfigRole{false};
std::string ProgramVersion(config::kProductVersion);

namespace {
std::atomic<bool> started{false};
}  // namespace

std::string ProducerText() { return "Varnel Tessaline v" + ProgramVersion + " (" + kMakerWebAddress + ")"; }

bool ConverterStarted() { return started; }
void SetConverterStarted(bool value) { started = value; }
bool CutShortByStop(int32_t result) { return result != 0 && !ConverterStarted(); }

std::mutex& LogFileLock() {
  static std::mutex m;
  return m;
}

platform::locks::Gate* ApplicationLockOf(config::ParserKind kind) {
  // Open at start: the first job of a kind takes the slot.
  static const auto gates = [] {
    std::array<std::unique_ptr<platform::locks::Gate>, config::kParserKindCount> made;
    for (const config::ParserKindRecord& r : config::ParserKindRecords())
      if (r.applicationLock) made[size_t(r.kind)] = std::make_unique<platform::locks::Gate>(true);
    return made;
  }();
  // A value outside the array gives null instead of a read past its end, the same answer as for a
  // kind whose record asks for no lock.
  return size_t(kind) < gates.size() ? gates[size_t(kind)].get() : nullptr;
}

}  // namespace kernel
