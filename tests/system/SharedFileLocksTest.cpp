// Which mounts share their locks between machines: a counter's lock on FUSE or on NFS without
// a lock manager holds on one station only, and is refused with the mount named.
#include "SharedFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A mount table as /proc/self/mountinfo gives it: the root, /srv on ext4, and the mount a
// case adds on /srv/team.
std::string tableWith(const std::string& line)
{
    return "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
           "30 21 8:2 / /srv rw,relatime shared:2 - ext4 /dev/sda2 rw\n" +
           line + "\n";
}

TEST(SharedFileLocks, MountsWhoseLocksStayOnOneMachineAreNamed)
{
    struct Case {
        const char* line;      // the mount on /srv/team
        const char* folder;    // the counter's folder
        const char* refused;   // the mount named, "" when its locks are shared
    };
    const Case cases[] = {
        {"40 30 0:50 / /srv/team rw,nosuid,nodev shared:5 - fuse.sshfs ann@bench:/prod rw,user_id=0,group_id=0",
         "/srv/team", "/srv/team (fuse.sshfs)"},
        {"40 30 0:50 / /srv/team rw - fuse.bindfs /data/prod rw,user_id=0", "/srv/team/lot7",
         "/srv/team (fuse.bindfs)"},
        {"40 30 0:50 / /srv/team rw - fuse /dev/fuse rw,user_id=0", "/srv/team", "/srv/team (fuse)"},
        {"40 30 8:17 / /srv/team rw - fuseblk /dev/sdb1 rw,user_id=0", "/srv/team", "/srv/team (fuseblk)"},
        {"40 30 0:51 / /srv/team rw,relatime - nfs srv:/prod rw,vers=3,nolock,proto=tcp,local_lock=all",
         "/srv/team", "/srv/team (nfs)"},
        {"40 30 0:51 / /srv/team rw,relatime - nfs4 srv:/prod rw,vers=4.2,local_lock=flock", "/srv/team",
         "/srv/team (nfs4)"},
        // NFS with the server's locks; local disks; a folder beside the mount, not under it.
        {"40 30 0:51 / /srv/team rw,relatime - nfs4 srv:/prod rw,vers=4.2,local_lock=none", "/srv/team", ""},
        {"40 30 0:51 / /srv/team rw,relatime - nfs srv:/prod rw,vers=3,local_lock=none", "/srv/team", ""},
        {"40 30 8:3 / /srv/team rw,relatime - ext4 /dev/sda3 rw", "/srv/team", ""},
        {"40 30 0:50 / /srv/team rw - fuse.sshfs ann@bench:/prod rw", "/srv/teamwork", ""},
        {"40 30 0:50 / /srv/team rw - fuse.sshfs ann@bench:/prod rw", "/srv", ""},
        // A blank in the mount's path stands as \040 in the table.
        {"40 30 0:50 / /srv/team\\040a rw - fuse.sshfs ann@bench:/prod rw", "/srv/team a/x", "/srv/team a (fuse.sshfs)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SharedFile::unsharedLockMount(tableWith(c.line), c.folder), c.refused);
    }
}

// Of two mounts on one place the later is the one seen; a mount below an unshared one that is
// itself shared is accepted.
TEST(SharedFileLocks, TheMountThatCoversTheFolderDecides)
{
    const std::string overmounted = tableWith("40 30 0:50 / /srv/team rw - fuse.sshfs a:/p rw\n"
                                              "41 30 8:3 / /srv/team rw - ext4 /dev/sda3 rw");
    EXPECT_EQ(SharedFile::unsharedLockMount(overmounted, "/srv/team"), "");
    const std::string under = tableWith("40 30 0:50 / /srv/team rw - fuse.sshfs a:/p rw\n"
                                        "41 40 8:3 / /srv/team/local rw - ext4 /dev/sda3 rw");
    EXPECT_EQ(SharedFile::unsharedLockMount(under, "/srv/team/local/x"), "");
    EXPECT_EQ(SharedFile::unsharedLockMount(under, "/srv/team/x"), "/srv/team (fuse.sshfs)");
}

// The temporary folder of this machine is a local file system: a counter there is accepted.
TEST(SharedFileLocks, ATemporaryFolderHereIsAccepted)
{
    TempFolder dir;
    EXPECT_EQ(SharedFile::unsharedLockMountOf(dir.write("counter.txt", "1000\n")), "");
}

} // namespace
