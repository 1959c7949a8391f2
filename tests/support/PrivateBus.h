#pragma once
// A session bus of the test's own: a dbus-daemon listening on a socket in a
// folder, activating the servers whose files lie in a services folder. It
// lives as long as the object (not started through the runner, which ends
// what it starts when the run returns).
#include <sys/types.h>

#include <string>

namespace tessatest {

class PrivateBus {
public:
  // The socket and the configuration go into folder (ending in "/"). Any
  // account may connect: tests call as other users too.
  PrivateBus(const std::string& folder, const std::string& servicesFolder);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  // "unix:path=…"; empty when the daemon did not come up.
  const std::string& Address() const { return address_; }

private:
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace tessatest
