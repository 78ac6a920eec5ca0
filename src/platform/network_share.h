#pragma once

// Which network share a folder lies on, told the same by every mount of it.

#include <filesystem>
#include <string>
#include <string_view>

namespace alembra {

// The share a folder on a network file system (NFS, SMB, SSHFS...) lies on, as "type source" (such as
// "nfs server:/export"), the same for every mount of it on this machine: two mounts of one share with other
// options have device numbers of their own, so a folder's identity alone would tell two folders where there is
// one. Empty for a local folder, and where the system cannot tell (on Windows a file's volume is the server's own,
// whatever the path to it).
std::string network_share_of(const std::filesystem::path& folder);

namespace share_rules {

// The share of the mount whose device is major:minor in mountinfo, the text of Linux's /proc/self/mountinfo;
// empty when that mount is not a network file system's, or is not there.
std::string share_in_mountinfo(std::string_view mountinfo, unsigned major, unsigned minor);

} // namespace share_rules

} // namespace alembra
