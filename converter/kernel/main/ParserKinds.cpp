// The parser kinds and hooks of the libraries above the kernel. Each offers
// "<folder>/ParserKinds.h" with one RegisterParserKinds() that registers its
// kinds and fills its hooks.
#include "converter/kernel/main/ParserKinds.h"

#include "converter/kernel/DetectInstalledParsers.h"
#include "converter/kernel/ParserThread.h"
#include "converter/mail/ParserKinds.h"
#include "converter/office/ParserKinds.h"
#include "converter/pipeline/ParserKinds.h"

namespace kernel {

void RegisterBuiltInParserKinds() {
  pipeline::RegisterParserKinds();
  mail::RegisterParserKinds();
  office::RegisterParserKinds();
  // "-install" finds the applications once the office kinds registered the
  // suite's class, silently.
  auto hooks = *Hooks();
  hooks.DetectInstalledApplications = [] { DetectInstalledApplications(false); };
  InstallHooks(hooks);
}

}  // namespace kernel
