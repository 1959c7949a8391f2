#pragma once
// Who may control this installation from another process: the same user,
// root, or a member of the installation's group. Message boxes and the
// automation servers ask the same question of their callers.
#include <sys/types.h>

namespace platform::peer {

// The caller's user id and primary group; its other groups come from the
// system's group database.
bool PeerAccepted(uid_t uid, gid_t gid, gid_t group);

}  // namespace platform::peer
