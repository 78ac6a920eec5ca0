#include "platform/network_share.h"

#include <gtest/gtest.h>

#include <string>

using namespace alembra;

namespace {

// Two mounts of one NFS export with other options (two devices), one of an SMB share spelt in two cases, a local
// disk and a mount with optional fields before the separator.
constexpr std::string_view MOUNTINFO =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "40 22 0:50 / /mnt/giochi rw,relatime shared:30 - nfs4 nas:/export/giochi rw,vers=4.2,rsize=1048576\n"
    "41 22 0:51 / /home/io/nas rw,noatime shared:31 master:2 - nfs4 nas:/export/giochi/ rw,vers=4.2,rsize=65536\n"
    "42 22 0:52 / /mnt/smb rw - cifs //NAS/Giochi rw,vers=3.1.1\n"
    "43 22 0:53 / /mnt/smb2 rw - cifs //nas/giochi rw,vers=3.0\n"
    "44 22 0:54 / /mnt/ssh rw - fuse.sshfs io@nas:/giochi rw,user_id=0\n"
    "45 22 0:55 / /tmp rw - tmpfs tmpfs rw\n";

} // namespace

TEST(NetworkShare, EveryMountOfOneShareNamesItAlike) {
    using share_rules::share_in_mountinfo;
    EXPECT_EQ(share_in_mountinfo(MOUNTINFO, 0, 50), "nfs nas:/export/giochi");
    EXPECT_EQ(share_in_mountinfo(MOUNTINFO, 0, 51), "nfs nas:/export/giochi");
    EXPECT_EQ(share_in_mountinfo(MOUNTINFO, 0, 52), "smb //nas/giochi");
    EXPECT_EQ(share_in_mountinfo(MOUNTINFO, 0, 53), "smb //nas/giochi");
    EXPECT_EQ(share_in_mountinfo(MOUNTINFO, 0, 54), "fuse.sshfs io@nas:/giochi");
    EXPECT_EQ(share_in_mountinfo(MOUNTINFO, 8, 1), "");                           // a local disk
    EXPECT_EQ(share_in_mountinfo(MOUNTINFO, 0, 55), "");                          // tmpfs: every one is its own
    EXPECT_EQ(share_in_mountinfo(MOUNTINFO, 0, 99), "");                          // not there
    EXPECT_EQ(share_in_mountinfo("40 22 0:50 / /mnt rw shared:30\n", 0, 50), ""); // cut short
}

TEST(NetworkShare, ALocalFolderIsOnNone) {
    EXPECT_EQ(network_share_of(std::filesystem::temp_directory_path()), "");
}
