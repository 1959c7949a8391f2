#pragma once
// Which parser kinds this installation can serve. The built-in parser list and
// association table of a new folder depend on it. The document kinds the
// converter handles itself are marked present at start; the application kinds
// take their values from the program settings when those are loaded. Which
// kinds have a flag at all is their records' word (KindPresence).
#include <bitset>
#include <functional>
#include <memory>

#include "converter/config/ParserKind.h"

namespace config {

struct ApplicationPresence {
  // Kinds without a flag (such as "XPS" or a custom parser) are never present.
  bool IsPresent(ParserKind kind) const;
  // Returns false when the kind has no flag.
  bool SetPresent(ParserKind kind, bool present);
  // Marks the kinds the converter handles itself present.
  void MarkOwnKindsPresent();

  bool operator==(const ApplicationPresence&) const = default;

private:
  std::bitset<kParserKindCount> present_;
};

// The installation's flags, an immutable snapshot (all false before the
// start-up sets them); a change is published whole.
std::shared_ptr<const ApplicationPresence> AppPresence();
// A seam for tests: flags of their own in place of what the start-up found.
void PublishAppPresence(ApplicationPresence presence);
// Copies the current flags, lets change edit the copy and publishes it.
void UpdateAppPresence(const std::function<void(ApplicationPresence&)>& change);

}  // namespace config
