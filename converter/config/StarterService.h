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
// Asks for a restart of the service instance after too many failed jobs.
inline constexpr std::string_view kStarterRestartMessage = "restart";
// The count of converted documents, as bare decimal digits.
inline std::string StarterCountMessage(int64_t convertedDocs) { return std::to_string(convertedDocs); }
// The environment variable in which the starter gives the instance it
// starts the number of documents it may convert before the starter
// restarts it ([Main] LimitConversions as the instance starts; absent or 0:
// no limit). The instance starts no job past it, so that the restart falls
// between jobs.
inline constexpr const char* kConversionsBeforeRestartVariable = "TESSALINE_CONVERSIONS_BEFORE_RESTART";

}  // namespace config
