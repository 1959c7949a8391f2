// Calls per second of the automation server: our client layer calling one
// object's member, beside `busctl call` creating an object per run, on a
// private bus with the server activated from its registration.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/ids.h"

int main() {
  platform::ids::TempDir dir("bridgebench");
  // Names are appended to base without a separator, so it has to end in one.
  const std::string base = dir.path();
  platform::fs::ForceDirectories(base + "services");
  platform::fs::ForceDirectories(base + "registry");
  ::setenv("TESSALINE_REGISTRY", (base + "registry").c_str(), 1);
  ::setenv("TESSALINE_DBUS_SERVICES", (base + "services").c_str(), 1);
  const std::string address = "unix:path=" + base + "bus.sock";
  // The servicedir is the folder named in TESSALINE_DBUS_SERVICES, and the listen address is the
  // one given to the client layer and busctl below.
  std::ofstream(base + "bus.conf")
      << "<busconfig><type>session</type><listen>" << address << "</listen><auth>EXTERNAL</auth><servicedir>" << base
      << "services</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
  // The variables set above are inherited by the daemon. With --nofork it keeps this pid, which
  // the kill and waitpid at the end rely on.
  const pid_t bus = ::fork();
  if (bus == 0) {
    ::execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + base + "bus.conf").c_str(), "--nofork", nullptr);
    ::_exit(127);
  }
  // Waits for the socket file for at most 200 x 50 ms, about 10 s, then goes on either way.
  for (int i = 0; i < 200 && ::access((base + "bus.sock").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // Run for its registration, not its time; it has to precede the first object creation.
  tessabench::TimeRun({TESSA_BRIDGE_PROGRAM, "/regserver"});

  {
    // Created before the clock starts, so server activation is not counted. The block releases the
    // object before the busctl runs and the end of the bus.
    auto object = platform::automation::CreateOleObject("Varnel.Tessaline");
    const int calls = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) object->Call("errorCodeToString", {platform::automation::Variant(259)});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("bridge: %d member calls through the client layer: %.0f calls/s\n", calls, calls / seconds);
  }
  // Here each run pays for process start, connection and object creation; 50 runs taking 0.5 s in
  // total would print 100 calls/s.
  const int runs = 50;
  double total = 0;
  for (int i = 0; i < runs; ++i)
    total += tessabench::TimeRun({"/usr/bin/busctl", "--address=" + address, "call", "Varnel.Tessaline", "/",
                                  "Varnel.Tessaline.Factory", "Create", "s", "Varnel.Tessaline"});
  std::printf("bridge: busctl call (one process and object per run): %.0f calls/s\n", runs / total);
  ::kill(bus, SIGTERM);
  ::waitpid(bus, nullptr, 0);
  return 0;
}
