/*
 * Writes a bus configuration, forks a dbus-daemon that reads it, and blocks the constructor until
 * the socket file appears. pid_ decides whether the destructor has a child to end, while address_
 * is set only once the socket was seen, so a daemon that came up too late is still ended.
 */
#include "tests/support/PrivateBus.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TestSupport.h"

namespace tessatest {

PrivateBus::PrivateBus(const std::string& folder, const std::string& servicesFolder) {
  const std::string conf = folder + "bus.conf", socket = folder + "bus.sock";
  const std::string address = "unix:path=" + socket;
  WriteWholeFile(conf, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>" + address + "</listen>"
                       "<auth>EXTERNAL</auth><servicedir>" + servicesFolder + "</servicedir>"
                       "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow receive_sender=\"*\"/></policy>"
                       // The limits of a desktop's session bus: large
                       // messages reach the servers, which must bound them.
                       "<limit name=\"max_incoming_bytes\">1000000000</limit>"
                       "<limit name=\"max_outgoing_bytes\">1000000000</limit>"
                       "<limit name=\"max_message_size\">1000000000</limit>"
                       "<limit name=\"max_replies_per_connection\">50000</limit>"
                       "</busconfig>\n");
  pid_ = ::fork();
  // If exec fails, the child must leave through _exit: returning would run the tests a second
  // time. With --nofork the daemon keeps the pid that fork returned, which the destructor signals.
  if (pid_ == 0) {
    ::execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + conf).c_str(), "--nofork", nullptr);
    ::_exit(127);
  }
  if (pid_ < 0) return;
  struct stat st{};
  if (tessatest::WaitUntil([&] { return ::stat(socket.c_str(), &st) == 0; }, std::chrono::seconds(30)))
    address_ = address;
}

PrivateBus::~PrivateBus() {
  // After a failed fork pid_ is -1, and kill(-1, SIGTERM) would signal every process this user may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace tessatest
