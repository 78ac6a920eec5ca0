#include "platform/own_files.h"
#include "platform/posix_io.h"
#include "platform/utf8_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace alembra {

namespace {

// A group of the user's alone (as a system that gives each user a group of their own makes it): writable by that
// group is writable by the user only.
bool group_of_user_alone(gid_t group) {
    if (group != ::getegid()) return false;
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    struct passwd user {};
    struct passwd* me = nullptr;
    std::vector<char> user_buffer(16384);
    if (::getpwuid_r(::geteuid(), &user, user_buffer.data(), user_buffer.size(), &me) != 0 || me == nullptr)
        return false;
    for (char** member = found->gr_mem; *member != nullptr; ++member)
        if (std::string(*member) != me->pw_name) return false;
    return true;
}

// Why info (of path) may not be trusted; none when it may.
FileRefusal why_not_own(const struct stat& info, bool folder_on_the_way) {
    const bool owner_fits = info.st_uid == ::geteuid() || (folder_on_the_way && info.st_uid == 0);
    if (!owner_fits) return FileRefusal::anothers;
    const bool others_write = (info.st_mode & S_IWOTH) != 0;
    const bool group_writes = (info.st_mode & S_IWGRP) != 0 && !group_of_user_alone(info.st_gid);
    const bool entries_kept_apart = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if ((others_write || group_writes) && !entries_kept_apart) return FileRefusal::others_may_write;
    return FileRefusal::none;
}

} // namespace

FileOutcome refused_file(const std::filesystem::path& path, FileRefusal why) {
    const std::string shown = utf8_from_path(path);
    return {false, shown + ": " + std::strerror(EPERM), EPERM, why, shown};
}

FileOutcome check_own_path(const std::filesystem::path& path) {
    std::error_code error;
    // Links on the way are followed: what is trusted is where they lead (a link itself changes only with the folder
    // that holds it, which is looked at as well).
    const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error) return {false, error.message(), error.value()};
    std::filesystem::path on_the_way;
    for (const std::filesystem::path& part : real) {
        on_the_way /= part;
        struct stat info {};
        if (::stat(on_the_way.c_str(), &info) != 0) {
            if (errno == ENOENT) return {}; // made later by the program, the user's own then
            return posix::failed_with_errno();
        }
        const bool last = on_the_way == real;
        if (const FileRefusal why = why_not_own(info, !last || S_ISDIR(info.st_mode)); why != FileRefusal::none)
            return refused_file(on_the_way, why);
    }
    return {};
}

FileOutcome check_own_file(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return errno == ENOENT ? FileOutcome{} : posix::failed_with_errno();
    if (const FileRefusal why = why_not_own(info, false); why != FileRefusal::none) return refused_file(file, why);
    return {};
}

FileOutcome make_file_private(const std::filesystem::path& file) {
    // Opened without following a link and without waiting on a FIFO: only a regular file of the user's is changed.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ELOOP ? FileOutcome{} : posix::failed_with_errno();
    struct stat info {};
    FileOutcome outcome;
    if (::fstat(fd, &info) != 0)
        outcome = posix::failed_with_errno();
    else if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 &&
             ::fchmod(fd, info.st_mode & 0700) != 0)
        outcome = posix::failed_with_errno();
    ::close(fd);
    return outcome;
}

} // namespace alembra
