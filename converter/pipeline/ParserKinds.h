#pragma once
// What the output pipeline brings into the converter program.

namespace pipeline {

// Registers the pipeline's parser kinds and fills the kernel's output and
// post-processing hooks.
void RegisterParserKinds();

}  // namespace pipeline
