#include "converter/kernel/Kernel.h"

#include "converter/config/ParserKind.h"
#include "converter/config/ProductVersion.h"

namespace kernel {

std::atomic<bool> ServiceRole{false};
std::atomic<bool> ConfigRole{false};
std::string ProgramVersion(config::kProductVersion);

namespace {
std::atomic<bool> started{false};
// Open at start: the first job of a kind takes the slot.
platform::locks::Gate openOffice{true}, wordPerfect{true}, lotus123{true}, designReview{true},
    autoCAD{true}, powerPoint{true};
}  // namespace

std::string ProducerText() { return "Varnel Tessaline v" + ProgramVersion + " (" + kMakerWebAddress + ")"; }

bool ConverterStarted() { return started; }
void SetConverterStarted(bool value) { started = value; }
bool CutShortByStop(int32_t result) { return result != 0 && !ConverterStarted(); }

std::mutex& LogFileLock() {
  static std::mutex m;
  return m;
}
platform::locks::Gate& DesignReviewLock() { return designReview; }
platform::locks::Gate& AutoCADLock() { return autoCAD; }
platform::locks::Gate& PowerPointLock() { return powerPoint; }

platform::locks::Gate* ApplicationLockOf(config::ParserKind kind) {
  switch (kind) {
    case config::ParserKind::OpenOffice:
      return &openOffice;
    case config::ParserKind::WordPerfect:
      return &wordPerfect;
    case config::ParserKind::Lotus123:
      return &lotus123;
    case config::ParserKind::DesignReview:
      return &designReview;
    case config::ParserKind::AutoCAD:
      return &autoCAD;
    case config::ParserKind::PowerPoint:
      return &powerPoint;
    default:
      return nullptr;
  }
}

}  // namespace kernel
