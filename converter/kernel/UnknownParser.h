#pragma once
// The thread that fails documents of no recognised or enabled kind.
#include "converter/kernel/ParserThread.h"

namespace kernel {

class TUnknownThread : public TSimpleThread {
public:
  using TSimpleThread::TSimpleThread;

protected:
  void Execute() override { ResultCode = kResultFailedKind; }
};

// Starts a TUnknownThread for the prepared job (ParserID "UNKNOWN").
void StartUnknownThread(config::JobOptions job);

}  // namespace kernel
