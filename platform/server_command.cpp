#include "platform/server_command.h"

#include <filesystem>

#include "platform/text.h"

namespace platform::automation {

ServerCommand ReadServerCommand(int argc, char** argv) {
  ServerCommand c;
  for (int i = 1; i < argc; ++i) c.line += std::string(argv[i]) + " ";
  c.line = text::LowerCase(c.line);
  c.regserver = c.Has("/regserver");
  c.unregserver = !c.regserver && c.Has("/unregserver");
  return c;
}

std::string ServerProgramPath(const char* fallback) {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(fallback) : p.string();
}

}  // namespace platform::automation
