// The parser kinds and hooks of the libraries above the kernel that this
// build carries. Each such library offers "<folder>/ParserKinds.h" with one
// RegisterParserKinds() that registers its kinds and fills its hooks.
#include "converter/kernel/main/ParserKinds.h"

#if __has_include("converter/pipeline/ParserKinds.h")
#include "converter/pipeline/ParserKinds.h"
#define TESSA_HAS_PIPELINE_KINDS 1
#endif
#if __has_include("converter/mail/ParserKinds.h")
#include "converter/mail/ParserKinds.h"
#define TESSA_HAS_MAIL_KINDS 1
#endif
#if __has_include("converter/office/ParserKinds.h")
#include "converter/office/ParserKinds.h"
#define TESSA_HAS_OFFICE_KINDS 1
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
