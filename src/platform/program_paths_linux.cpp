#include "platform/program_paths.h"

#include <system_error>

namespace alembra {

std::filesystem::path executable_path() {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : resolved;
}

const std::string& system_ca_bundle() {
    static const std::string openssl_finds_the_system_store;
    return openssl_finds_the_system_store;
}

} // namespace alembra
