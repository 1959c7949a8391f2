/*
 * Compares the ids at hand first and reads the user and group databases only when those don't
 * decide; a failed lookup refuses.
 */
#include "platform/peer.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform::peer {

bool PeerAccepted(uid_t uid, gid_t gid, gid_t group) {
  if (uid == ::geteuid() || uid == 0) return true;
  if (gid == group) return true;
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    // With 70 groups the first call fails but sets count to 70, which sizes the second.
    if (count <= 0 || count > 65536) return false;
    groups.resize(size_t(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  // Slots past count stay zero and would match group 0.
  for (int i = 0; i < count; ++i)
    if (groups[size_t(i)] == group) return true;
  return false;
}

}  // namespace platform::peer
