#pragma once
// The number of conversions after which the starter restarts the service
// instance. Once the conversions ended and under way reach it, the instance
// takes no new job (from the watched folders or the mail accounts); the
// jobs under way end within their own time limits, and only then does the
// instance ask its starter for the restart. No job is cut short by it, and
// none is started again by the next instance.
#include <cstdint>
#include <string_view>

namespace kernel {

// What this instance may convert before its restart: [Main]
// LimitConversions as the settings hold it now (a reload counts at once),
// when the starter acts on it (it says so in the instance's environment);
// 0: no limit.
int64_t ConversionsAllowed();

// No new job may be taken: the conversions ended and under way reach the
// limit, or the restart has been asked for. Any thread.
bool ConversionLimitReached();

// A document of a mail message that this instance split and that waits
// for its parts: the message is a job under way, so its parts are taken
// past the limit. folder: the parts folder's path.
bool IsPartsFolderOfKeptMessage(std::string_view folder);
// The folder (its path, ending in "/") holds such a message itself: the
// folder its split makes the parts folder in.
bool HoldsKeptMessage(std::string_view folder);

enum class ConversionGate {
  Open,          // jobs may be taken
  Draining,      // no new job; some are still under way, or the starter
                 // could not be asked yet
  RestartAsked,  // nothing under way any more; the starter has been asked
};
// The folder watcher's look at the limit, once a pass: says in the log
// when the limit starts holding jobs back, and once nothing the instance
// took is under way (no document in progress, a message waiting for its
// parts included; no result mail queued or being sent) asks the starter
// for the restart and logs the reason once the request went out; a request
// that could not be sent is tried again at the next look.
ConversionGate LookAtConversionLimit();

}  // namespace kernel
