#include "converter/kernel/UnknownParser.h"

namespace kernel {

void StartUnknownThread(config::JobOptions job) {
  StartParserThread(std::make_shared<TUnknownThread>(std::move(job)), "UNKNOWN");
}

}  // namespace kernel
