#pragma once
// Another program on the bus: the tests' parker (tests/parker), parking
// sleeps of ten minutes on many connections of one process.
#include <map>
#include <sstream>
#include <string>

#include "tests/support/InstallRoot.h"
#include "tests/support/TestSupport.h"

namespace bridgetest {

struct Parker {
  kerneltest::Server process;  // killed when dropped: its sleeps go with its connections
  bool ready = false;          // it has told what the server did with its calls
  int parked = -1;
  std::map<std::string, int> refused;       // by the error's name
  std::map<std::string, std::string> said;  // the first refusal's message, by the error's name
  std::string output;
};

// Started on the bus at address with its output in dir; back once it has
// told what became of its calls (or has ended without telling).
inline Parker ParkSleeps(const std::string& dir, const std::string& address, int connections, int calls) {
  const std::string output = dir + "parker.out";
  Parker p{kerneltest::StartProgram({TESSA_PARKER_PROGRAM, address, std::to_string(connections), std::to_string(calls),
                                     "600000"},
                                    output),
           false, -1, {}, {}, {}};
  p.ready = kerneltest::WaitFor([&] {
    p.output = kerneltest::ReadAll(output);
    return p.output.find("ready\n") != std::string::npos || !kerneltest::IsLiveProcess(p.process.child.Pid());
  }, std::chrono::seconds(120)) && p.output.find("ready\n") != std::string::npos;
  std::istringstream lines(p.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("parked ", 0) == 0) p.parked = std::stoi(line.substr(7));
    if (line.rfind("refused ", 0) != 0) continue;
    std::istringstream words(line.substr(8));
    std::string name;
    int count = 0;
    words >> name >> count;
    p.refused[name] = count;
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) p.said[name] = line.substr(colon + 2);
  }
  return p;
}

}  // namespace bridgetest
