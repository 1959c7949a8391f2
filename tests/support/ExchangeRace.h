#pragma once
// Races of another account against the running converter: that account
// (uid 65534, through setpriv) exchanges names it may write for links to a
// folder only root may enter (renameat2 RENAME_EXCHANGE, as fast as it can)
// while documents flow. The victim folder is looked at before and after;
// nothing of it may be read, published, removed or changed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "tests/support/TestSupport.h"

namespace racetest {

// The exchanging account's helpers, put ahead of each race's own Python:
// drop() places a finished file under its name at once (through a folder
// descriptor the account holds); own_folder() makes the account's folder
// "share" in the input folder and holds it; Exchanges keeps pairs of a real entry and
// a link beside it, spins through them exchanging each, and restore() ends
// every pair as it began (an even number of exchanges).
inline constexpr std::string_view kExchangeHelpers = R"PY(
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
libc.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
AT_FDCWD, RENAME_EXCHANGE = -100, 2

def drop(dirfd, name, data):
    temp = '.' + name + '.xchg00.$$$'
    fd = os.open(temp, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644, dir_fd=dirfd)
    os.write(fd, data)
    os.close(fd)
    os.rename(temp, name, src_dir_fd=dirfd, dst_dir_fd=dirfd)

def own_folder(inp):
    # The account's own folder 'share' in the input folder, held open; a
    # subfolder keeps it from counting as emptied.
    share = os.path.join(inp, 'share')
    os.mkdir(share, 0o755)
    os.makedirs(os.path.join(share, 'keep'))
    with open(os.path.join(share, 'keep', 'keep.$$$'), 'w') as f:
        f.write('[JO]\r\n')
    return share, os.open(share, os.O_RDONLY | os.O_DIRECTORY)

class Exchanges:
    def __init__(self):
        self.pairs = {}
        self.count = 0
    def add(self, real, link, target):
        os.symlink(target, link)
        self.pairs[(real.encode(), link.encode())] = 0
    def spin(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for pair in self.pairs:
                if libc.renameat2(AT_FDCWD, pair[0], AT_FDCWD, pair[1], RENAME_EXCHANGE) == 0:
                    self.pairs[pair] ^= 1
                    self.count += 1
    def restore(self):
        for pair, odd in self.pairs.items():
            while odd and libc.renameat2(AT_FDCWD, pair[0], AT_FDCWD, pair[1], RENAME_EXCHANGE) != 0:
                if ctypes.get_errno() == 2:
                    break
                time.sleep(0.001)
)PY";

// How long a race runs: TESSA_EXCHANGE_SECONDS when set (a longer race by
// hand), else the given seconds.
inline double RaceSeconds(double seconds) {
  const char* chosen = std::getenv("TESSA_EXCHANGE_SECONDS");
  return chosen ? std::atof(chosen) : seconds;
}

// Runs the race's Python (the helpers ahead of it) as uid 65534 with the
// arguments; the script lies in folder (a folder of the test that every
// account may read).
inline tessatest::RunResult RunExchanger(const std::string& folder, std::string_view race,
                                         const std::vector<std::string>& arguments, double seconds) {
  const std::string script = platform::fs::IncludeTrailingSlash(folder) + "exchange.py";
  tessatest::WriteWholeFile(script, std::string(kExchangeHelpers) + std::string(race));
  ::chmod(script.c_str(), 0644);
  std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                "/usr/bin/python3", script};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  tessatest::RunOptions options;
  options.timeLimitSeconds = int32_t(seconds / tessatest::TimeScale()) + 120;
  return tessatest::Run(argv, options);
}

// The counts the race's Python prints last ("docs=12 exchanges=345"): by
// name; a race that printed none has none.
inline std::map<std::string, long> RaceCounts(const std::string& output) {
  std::map<std::string, long> counts;
  std::istringstream words(output);
  for (std::string word; words >> word;)
    if (const size_t eq = word.find('='); eq != std::string::npos && eq > 0)
      counts[word.substr(0, eq)] = std::atol(word.c_str() + eq + 1);
  return counts;
}

struct Look {
  mode_t mode;
  std::string content;
  bool operator==(const Look&) const = default;
};

// Every entry below root (links not followed): its mode and, for files, its bytes.
inline std::map<std::string, Look> LookAtTree(const std::string& root) {
  std::map<std::string, Look> tree;
  struct stat st {};
  ::lstat(root.c_str(), &st);
  tree["."] = {st.st_mode, {}};
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    ::lstat(e.path().c_str(), &st);
    tree[e.path().lexically_relative(root).string()] = {
        st.st_mode, S_ISREG(st.st_mode) ? tessatest::TryReadWholeFile(e.path().string()).value_or("") : ""};
  }
  return tree;
}

// The folder only root may enter, outside every folder of the converter,
// holding files only root may read (0700 folders, 0600 files).
struct Victim {
  // files: relative names (a "/" makes a subfolder) and their bytes.
  Victim(const std::string& parent, const std::vector<std::pair<std::string, std::string>>& files)
      : path(platform::fs::IncludeTrailingSlash(parent) + "private") {
    EXPECT_TRUE(platform::fs::ForceDirectories(path, 0700));
    for (const auto& [name, data] : files) {
      const std::string file = path + "/" + name;
      EXPECT_TRUE(platform::fs::ForceDirectories(platform::fs::ExtractFilePath(file), 0700));
      tessatest::WriteWholeFile(file, data);
      EXPECT_EQ(::chmod(file.c_str(), 0600), 0);
    }
    for (const auto& [name, look] : LookAtTree(path))
      if (S_ISDIR(look.mode)) {
        EXPECT_EQ(::chmod((path + "/" + name).c_str(), 0700), 0);
      }
    before = LookAtTree(path);
  }
  // What differs from the start: changed, added and removed entries.
  std::vector<std::string> Changed() const {
    const auto after = LookAtTree(path);
    std::vector<std::string> changed;
    for (const auto& [name, look] : after)
      if (!before.count(name) || !(before.at(name) == look)) changed.push_back(name);
    for (const auto& [name, look] : before)
      if (!after.count(name)) changed.push_back(name + " (removed)");
    return changed;
  }
  std::string path;
  std::map<std::string, Look> before;
};

// The names of every file below root, links not followed. Polled while the
// converter works, so an entry may go between listing and looking at it:
// names are made without touching the disk again, and a vanished entry is
// passed over.
inline std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code gone;
    if (it->is_regular_file(gone)) names.push_back(it->path().lexically_relative(root).string());
  }
  return names;
}

inline int Count(const std::vector<std::string>& names, std::string_view part) {
  return int(std::count_if(names.begin(), names.end(),
                           [&](const std::string& n) { return n.find(part) != std::string::npos; }));
}

// The documents whose names begin with prefix (tickets left out).
inline int Documents(const std::vector<std::string>& names, std::string_view prefix) {
  return int(std::count_if(names.begin(), names.end(), [&](const std::string& n) {
    const std::string name = platform::fs::ExtractFileName(n);
    return name.starts_with(prefix) && !name.ends_with(".$$$");
  }));
}

}  // namespace racetest
