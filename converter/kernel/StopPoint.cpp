/*
 * Compares the text of a planted file with the point just reached, or compiles to an empty
 * function without TESSA_STOP_POINTS.
 */
#include "converter/kernel/StopPoint.h"

#ifdef TESSA_STOP_POINTS
#include <signal.h>

#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "platform/text.h"
#endif

namespace kernel {

#ifdef TESSA_STOP_POINTS
void StopPoint(std::string_view point, std::string_view subject) {
  // Read once, at the first call; later changes of the environment have no effect.
  static const char* const file = std::getenv(kStopFileVariable);
  if (!file || !*file) return;
  const std::optional<std::string> planted = platform::fs::ReadFile(file, 4096);
  if (!planted) return;
  // Trimmed, so a line end after the name does no harm.
  const std::string wanted = platform::text::Trim(*planted);
  if (wanted != point && wanted != std::string(point) + " " + std::string(subject)) return;
  // Only the job that took the stop away stops the process.
  if (platform::fs::DeleteFile(file)) ::raise(SIGSTOP);
}
#else
void StopPoint(std::string_view, std::string_view) {}
#endif

}  // namespace kernel
