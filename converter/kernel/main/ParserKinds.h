#pragma once

namespace kernel {

// Registers the parser kinds and hooks of every library of this build.
void RegisterBuiltInParserKinds();

}  // namespace kernel
