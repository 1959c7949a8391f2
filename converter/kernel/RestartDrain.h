#pragma once
// The restart of the service instance by its starter, which falls between
// jobs whatever asks for it: the number of conversions after which the
// starter restarts the instance, or too many failed jobs in a row. Once
// either is reached the instance takes no new job (from the watched
// folders or the mail accounts); the jobs under way end within their own
// time limits and their results land, and only then does the instance ask
// its starter for the restart. No job is cut short by it, and none is
// started again by the next instance.
#include <cstdint>
#include <string_view>

namespace kernel {

// The end of a job counted failures failed jobs in a row, reaching [Main]
// LimitConsecutiveErrors (limit): the instance drains for its restart. The
// first call until the restart decides; a reload meanwhile does not take
// the restart back, as the failures have happened. Any thread.
void ConsecutiveErrorsReached(int32_t failures, int32_t limit);

// No new job may be taken: a limit is reached, or the restart has been
// asked for. Any thread.
bool NewJobsHeld();

// A document of a mail message that this instance split and that waits
// for its parts: the message is a job under way, so its parts are taken
// while new jobs are held. folder: the parts folder's path.
bool IsPartsFolderOfKeptMessage(std::string_view folder);
// The folder (its path, ending in "/") holds such a message itself: the
// folder its split makes the parts folder in.
bool HoldsKeptMessage(std::string_view folder);

enum class RestartGate {
  Open,          // jobs may be taken
  Draining,      // no new job; some are still under way, or the starter
                 // could not be asked yet
  RestartAsked,  // nothing under way any more; the starter has been asked
};
// The folder watcher's look at the limits, once a pass: says in the log
// when the limit of conversions starts holding jobs back, and once nothing
// the instance took is under way (no document in progress, a message
// waiting for its parts included; no result mail queued or being sent)
// asks the starter for the restart, once for both limits, and logs the
// reason of each limit reached once the request went out; a request that
// could not be sent is tried again at the next look.
RestartGate LookAtRestartGate();

}  // namespace kernel
