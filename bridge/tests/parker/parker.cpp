// parker ADDRESS CONNECTIONS CALLS MILLISECONDS
//
// A program of its own that parks sleeps on the automation server
// "Varnel.Tessaline" of the bus at ADDRESS: CONNECTIONS connections, each
// with one object and CALLS calls of doSleep(MILLISECONDS). Once the server
// has taken every call (a property read on each connection after its calls
// is answered only then) and their refusals are counted, it prints
//
//   parked <calls still waiting>
//   refused <error name> <count>: <the first such error's message>
//   ready
//
// and keeps its connections, and so its sleeps, until it is ended. A
// connection or object it cannot make ends it with exit code 1.
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <future>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kProgID = "Varnel.Tessaline";

struct Tally {
  std::mutex mu;
  int answered = 0;
  std::map<std::string, std::pair<int, std::string>> refused;  // count and first message by error name
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: parker ADDRESS CONNECTIONS CALLS MILLISECONDS\n";
    return 1;
  }
  const std::string address = argv[1];
  const int connections = std::atoi(argv[2]);
  const int calls = std::atoi(argv[3]);
  const int32_t milliseconds = std::atoi(argv[4]);
  Tally tally;
  struct Client {
    std::unique_ptr<sdbus::IConnection> conn;
    std::unique_ptr<sdbus::IProxy> object;
  };
  std::vector<Client> clients;
  try {
    for (int i = 0; i < connections; ++i) {
      Client c;
      c.conn = sdbus::createSessionBusConnectionWithAddress(address);
      auto factory = sdbus::createProxy(*c.conn, kProgID, "/");
      sdbus::ObjectPath path;
      factory->callMethod("Create").onInterface(std::string(kProgID) + ".Factory").withArguments(std::string(kProgID))
          .storeResultsTo(path);
      c.object = sdbus::createProxy(*c.conn, kProgID, path);
      c.conn->enterEventLoopAsync();
      for (int k = 0; k < calls; ++k) {
        c.object->callMethodAsync("doSleep").onInterface(kProgID).withTimeout(std::chrono::hours(1))
            .withArguments(milliseconds).uponReplyInvoke([&tally](const sdbus::Error* e) {
              std::lock_guard<std::mutex> lock(tally.mu);
              if (!e) {
                ++tally.answered;
                return;
              }
              auto [it, fresh] = tally.refused.try_emplace(e->getName(), 0, e->getMessage());
              ++it->second.first;
            });
      }
      // Answered after the server has taken the calls sent before it; its
      // answer is handled after theirs, so their refusals are counted then.
      std::promise<void> taken;
      c.object->callMethodAsync("Get").onInterface("org.freedesktop.DBus.Properties")
          .withArguments(std::string(kProgID), std::string("timeOut"))
          .uponReplyInvoke([&taken](const sdbus::Error*, sdbus::Variant) { taken.set_value(); });
      taken.get_future().wait();
      clients.push_back(std::move(c));
    }
  } catch (const sdbus::Error& e) {
    std::cerr << "parker: " << e.getName() << ": " << e.getMessage() << "\n";
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(tally.mu);
    int parked = connections * calls - tally.answered;
    for (const auto& [name, refusal] : tally.refused) parked -= refusal.first;
    std::cout << "parked " << parked << "\n";
    for (const auto& [name, refusal] : tally.refused)
      std::cout << "refused " << name << " " << refusal.first << ": " << refusal.second << "\n";
    std::cout << "ready" << std::endl;
  }
  for (;;) ::pause();
}
