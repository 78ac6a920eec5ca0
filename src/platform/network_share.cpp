#include "platform/network_share.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace alembra::share_rules {

namespace {

// The file systems whose files lie on another machine; a mount of one names the share as its source.
constexpr std::array<std::string_view, 10> NETWORK_TYPES = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "ceph", "glusterfs", "fuse.glusterfs"};

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = std::min(line.find(' '), line.size());
        if (space > 0) fields.push_back(line.substr(0, space));
        line.remove_prefix(std::min(line.size(), space + 1));
    }
    return fields;
}

} // namespace

std::string share_in_mountinfo(std::string_view mountinfo, unsigned major, unsigned minor) {
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    while (!mountinfo.empty()) {
        const std::string_view line = mountinfo.substr(0, mountinfo.find('\n'));
        mountinfo.remove_prefix(std::min(mountinfo.size(), line.size() + 1));
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() < 3 || fields[2] != device) continue;
        const auto separator = std::find(fields.begin() + 3, fields.end(), "-");
        if (fields.end() - separator < 3) return {};
        const std::string_view type = *(separator + 1);
        std::string source(*(separator + 2));
        if (std::find(NETWORK_TYPES.begin(), NETWORK_TYPES.end(), type) == NETWORK_TYPES.end()) return {};
        // SMB names its servers and shares without regard to case; one slash at the end names the same export.
        const bool smb = type == "cifs" || type == "smb3" || type == "smbfs";
        if (smb)
            std::transform(source.begin(), source.end(), source.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        while (source.size() > 1 && source.back() == '/')
            source.pop_back();
        return std::string(smb ? "smb" : type.substr(0, 3) == "nfs" ? "nfs" : type) + " " + source;
    }
    return {};
}

} // namespace alembra::share_rules
