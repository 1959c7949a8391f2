/*
 * Answers and changes presence flags through each kind's record, so a kind without a flag reads as
 * absent and refuses a write; the free functions hand whole flag sets to and from one shared
 * snapshot.
 */
#include "converter/config/AppPresence.h"

#include <utility>

#include "platform/snapshot.h"

namespace config {

namespace {

platform::Snapshot<ApplicationPresence> gPresence;

bool HasFlag(ParserKind kind) { return RecordOf(kind).presence != KindPresence::NoFlag; }

}  // namespace

bool ApplicationPresence::IsPresent(ParserKind kind) const { return HasFlag(kind) && present_.test(size_t(kind)); }

bool ApplicationPresence::SetPresent(ParserKind kind, bool present) {
  if (!HasFlag(kind)) return false;
  present_.set(size_t(kind), present);
  return true;
}

void ApplicationPresence::MarkOwnKindsPresent() {
  // Only sets bits: kinds that are not Own keep the value they had.
  for (const ParserKindRecord& r : ParserKindRecords())
    if (r.presence == KindPresence::Own) SetPresent(r.kind, true);
}

std::shared_ptr<const ApplicationPresence> AppPresence() { return gPresence.Get(); }

void PublishAppPresence(ApplicationPresence presence) { gPresence.Set(std::move(presence)); }

void UpdateAppPresence(const std::function<void(ApplicationPresence&)>& change) { gPresence.Update(change); }

}  // namespace config
