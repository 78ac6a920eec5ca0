#include "platform/file_handle.h"
#include "platform/file_io.h"
#include "platform/handle_eintr.h"
#include "platform/own_files.h"
#include "platform/posix_io.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace alembra {

namespace {

// A number of plain decimal digits, as the system's lists write them; nullopt for anything else.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Whether no user but me has group as primary group, as the system's list of users (/etc/passwd) says. Such a
// user is not among the group's listed members, and writes what the group may write all the same. False where
// that list does not hold me, or includes users from elsewhere ("+" and "-" lines): the users then come from a
// directory service that cannot be listed whole, as on macOS, where every user's primary group is "staff".
bool no_one_else_in_group_by_default(gid_t group, uid_t me) {
    const std::optional<std::string> users = read_small_regular_file("/etc/passwd", 16u << 20);
    if (!users) return false;
    bool listed_me = false;
    std::string_view rest = *users;
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '+' || line.front() == '-') return false;
        // name:password:uid:gid:...
        std::string_view fields[4];
        std::string_view from = line;
        std::size_t found = 0;
        for (; found < 4; ++found) {
            const std::size_t colon = from.find(':');
            fields[found] = from.substr(0, colon);
            if (colon == std::string_view::npos) break;
            from.remove_prefix(colon + 1);
        }
        if (found < 3) continue;
        const std::optional<std::uint64_t> uid = decimal(fields[2]), gid = decimal(fields[3]);
        if (!uid || !gid) return false; // a list this program cannot read: nothing is known
        if (*uid == me)
            listed_me = true;
        else if (*gid == group)
            return false;
    }
    return listed_me;
}

// A group of the user's alone (as a system that gives each user a group of their own makes it): writable by that
// group is writable by the user only. Its listed members are the user at most, and no other user has it as their
// primary group.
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
    return no_one_else_in_group_by_default(group, ::geteuid());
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
        if (handle_eintr([&] { return ::stat(on_the_way.c_str(), &info); }) != 0) {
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
    if (handle_eintr([&] { return ::stat(file.c_str(), &info); }) != 0)
        return errno == ENOENT ? FileOutcome{} : posix::failed_with_errno();
    if (const FileRefusal why = why_not_own(info, false); why != FileRefusal::none) return refused_file(file, why);
    return {};
}

FileOutcome make_file_private(const std::filesystem::path& file) {
    // What a chain of the user's own links leads to is what was read (check_own_file follows them too): that is
    // made private, since the link itself is what a save replaces. Opened without waiting on a FIFO: only a
    // regular file of the user's is changed.
    const FileResult<std::filesystem::path> target = posix::end_of_own_links(file);
    if (!target) return target.code == EPERM ? FileOutcome{} : target.outcome(); // another user's link: left alone
    const ScopedFileHandle fd(handle_eintr(
        [&] { return ::open(target.value.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (fd.get() < 0) return errno == ENOENT || errno == ELOOP ? FileOutcome{} : posix::failed_with_errno();
    struct stat info {};
    if (handle_eintr([&] { return ::fstat(fd.get(), &info); }) != 0) return posix::failed_with_errno();
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 &&
        handle_eintr([&] { return ::fchmod(fd.get(), info.st_mode & 0700); }) != 0)
        return posix::failed_with_errno();
    return {};
}

} // namespace alembra
