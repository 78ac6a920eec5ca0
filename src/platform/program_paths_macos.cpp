/*
 * Finds the running program through the dynamic loader and names a fixed PEM file as the
 * certificate roots.
 */
#include "platform/program_paths.h"

#include <cstdint>
#include <cstring>
#include <mach-o/dyld.h>
#include <system_error>

namespace alembra {

std::filesystem::path executable_path() {
    std::uint32_t size = 0;
    // With no room given, this call fails but sets size to the bytes needed, terminator included.
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
    path.resize(std::strlen(path.c_str()));
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? std::filesystem::path() : resolved;
}

const std::string& system_ca_bundle() {
    static const std::string bundle = "/etc/ssl/cert.pem";
    return bundle;
}

} // namespace alembra
