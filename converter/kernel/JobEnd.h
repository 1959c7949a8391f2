#pragma once
// The end of a job: error copy, events, removal of the input and its work
// folder, the result's log line, the result mail, the restart request.
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/config/JobOptions.h"

namespace kernel {

// Files one job's result; never throws. Runs on the job's thread (or the
// watchdog's, for a forced end).
void FinishJob(int32_t result, config::JobOptions job);
// The log text of a failed job.
std::string DescribeJobError(std::string_view parserID, int32_t code);
// "onBeginConversion", unless the job is a part of a fetched mail message.
void RaiseBeginConversion(config::JobOptions& job);
// Failed jobs since the last success (mail parts do not count).
int32_t ConsecutiveErrors();
void ResetConsecutiveErrors();

// Documents that could not be filed stay in the input folder, parked: the
// watcher passes them over until they change or the configuration reloads.
void ParkDocument(const std::string& path);
bool IsDocumentParked(const std::string& path);
void ClearParkedDocuments();

}  // namespace kernel
