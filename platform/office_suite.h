#pragma once
// The office suite as an automation server: "com.sun.star.ServiceManager".
//
// Each object of the class is one private office process: started headless
// in a process group of its own, with a worker profile copied from a seeded
// template and a private pipe, and reached through a small bridge process of
// ours that resolves members by name. Every call ends by the calling
// thread's CallDeadline; past it the office's group and the bridge are
// killed, the call throws, and the next object starts a fresh office. Only
// these children of ours are ever ended.
#include "platform/automation.h"

#include <functional>
#include <string>

namespace platform::office {

inline constexpr const char* kServiceManagerProgID = "com.sun.star.ServiceManager";

struct SuiteOptions {
  // The suite's program folder (with trailing "/"): soffice and the UNO
  // bootstrap file live there.
  std::string programFolder = "/usr/lib/libreoffice/program/";
  // A private folder of ours (0700): the profile template and each office's
  // own profile and pipe live below it.
  std::string stateFolder;
  // Asked at each start when stateFolder is empty (a folder that is known
  // only once the program's paths are loaded).
  std::function<std::string()> stateFolderOf;
  // The print server the office sees (empty: ours).
  std::string cupsServer;
  std::string python = "/usr/bin/python3";
};

// Whether the suite's soffice is installed in `programFolder`.
bool SuiteInstalled(const std::string& programFolder);

// Registers "com.sun.star.ServiceManager" with these options.
void RegisterSuite(const SuiteOptions& options);

// The "file:///" URL of an absolute path: every byte but the unreserved ones
// and "/" percent-encoded, so "#", "%", "?", blanks and non-ASCII survive.
std::string FileUrl(const std::string& absolutePath);

}  // namespace platform::office
