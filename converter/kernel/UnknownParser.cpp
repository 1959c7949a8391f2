/*
 * Wraps the job in a thread object and starts it under the Unknown kind.
 */
#include "converter/kernel/UnknownParser.h"

#include "converter/config/ParserKind.h"

namespace kernel {

void StartUnknownThread(config::JobOptions job) {
  StartParserThread(std::make_shared<TUnknownThread>(std::move(job)), config::ParserKind::Unknown);
}

}  // namespace kernel
