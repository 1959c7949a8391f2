#pragma once
// What the converter relies on of its starter service: the service that
// starts the service instance with "-service" and restarts it on request.
#include <cstdint>
#include <string>
#include <string_view>

namespace config {

// The system service, controlled through the service routines.
inline constexpr std::string_view kStarterServiceName = "tessaboot";
// Its message box on this computer.
inline constexpr std::string_view kStarterBoxName = "VarnelTessalinetessaboot";
// Asks for a restart of the service instance, once the jobs under way have
// ended: after too many failed jobs in a row, or after its limit of
// conversions.
inline constexpr std::string_view kStarterRestartMessage = "restart";
// The count of converted documents, as bare decimal digits.
inline std::string StarterCountMessage(int64_t convertedDocs) { return std::to_string(convertedDocs); }
// Set to "1" by the starter in the environment of the instance it starts:
// the starter restarts it after [Main] LimitConversions conversions (0: no
// limit), as the instance's settings hold it now. The instance takes no job
// past that many, lets those under way end, and then asks for the restart,
// so that the restart falls between jobs.
inline constexpr const char* kStarterCountsVariable = "TESSALINE_STARTER_COUNTS";

}  // namespace config
