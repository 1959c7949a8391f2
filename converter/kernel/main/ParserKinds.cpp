// The parser kinds and hooks of the libraries above the kernel that this
// build carries. Each such library offers "<folder>/ParserKinds.h" with one
// RegisterParserKinds() that registers its kinds and fills its hooks; the
// build defines TESSA_HAS_<LIBRARY>_KINDS for each one it finds.
#include "converter/kernel/main/ParserKinds.h"

#ifdef TESSA_HAS_PIPELINE_KINDS
#include "converter/pipeline/ParserKinds.h"
#endif
#ifdef TESSA_HAS_MAIL_KINDS
#include "converter/mail/ParserKinds.h"
#endif
#ifdef TESSA_HAS_OFFICE_KINDS
#include "converter/office/ParserKinds.h"
#endif

namespace kernel {

void RegisterBuiltInParserKinds() {
#ifdef TESSA_HAS_PIPELINE_KINDS
  pipeline::RegisterParserKinds();
#endif
#ifdef TESSA_HAS_MAIL_KINDS
  mail::RegisterParserKinds();
#endif
#ifdef TESSA_HAS_OFFICE_KINDS
  office::RegisterParserKinds();
#endif
}

}  // namespace kernel
