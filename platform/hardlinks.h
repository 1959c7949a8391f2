#pragma once
// Hard links where the kernel does not protect them. With
// fs.protected_hardlinks at 0 any account may link, into a folder it can
// write, a file it cannot read; what reads documents from such a folder
// (JobFolder::OpenDocument) then refuses a file of more than one link
// (errno EMLINK, with the reason), unless every account may read it or its
// owner is the folder's one writer (the folder's owner, the folder closed
// to other accounts' writing).
#include <string>

namespace platform::fs {

// Whether the kernel lets an account link only files it owns or may read
// and write (fs.protected_hardlinks is 1). False when it cannot be read.
bool HardLinksProtected();
// Tests: the file read in place of /proc/sys/fs/protected_hardlinks (empty:
// that one again).
void UseHardLinkSettingForTests(const std::string& file);

}  // namespace platform::fs
