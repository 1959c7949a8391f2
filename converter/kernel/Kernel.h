#pragma once
// The instance's role and the kernel's locks.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "converter/config/ParserKind.h"
#include "platform/locks.h"

namespace kernel {

// Set once at start, before any thread is started.
extern std::atomic<bool> ServiceRole;
extern std::atomic<bool> ConfigRole;
// The program's version text (the log and the producer text use it).
extern std::string ProgramVersion;
// The maker's web address (the About box shows and opens it).
inline constexpr const char* kMakerWebAddress = "https://tessaline.example.org";
// "Varnel Tessaline v" + ProgramVersion + " (" + the maker's web address + ")":
// the Producer of the PDF documents the converter produces.
std::string ProducerText();

// True while the converter is started (Start ran, Stop has not): the end of
// a job deletes its input only then.
bool ConverterStarted();
void SetConverterStarted(bool started);
// A job that did not succeed while the converter is stopped was cut short
// by the stop (Stop, a signal, the end of the service): it goes back to its
// input folder to run again, and is no failed document.
bool CutShortByStop(int32_t result);

std::mutex& LogFileLock();
// The application lock of a kind whose record asks for one (one slot; any
// thread may open it again: the watchdog frees what a stuck job held), or
// null for the other kinds.
platform::locks::Gate* ApplicationLockOf(config::ParserKind kind);

}  // namespace kernel
