#pragma once
// The parser kind of documents that already are PostScript, EPS or PDF: it
// picks the input type, logs the job and hands the file to the output
// pipeline. RegisterParserKinds (ParserKinds.h) makes the kind and the pipeline known to the
// kernel; the program calls it once before the kernel starts.
#include "converter/kernel/ParserThread.h"

#include <string>

namespace pipeline {

class TGhostThread : public kernel::TSimpleThread {
public:
  using kernel::TSimpleThread::TSimpleThread;

protected:
  void Execute() override;
};

// What a document holds: by its extension, else by a PDF
// header within its first 500 bytes.
kernel::RenderInput GhostInputType(const std::string& documentFile);


}  // namespace pipeline
