/*
 * Asks Windows for the running program's path and leaves the certificate bundle empty.
 */
#include "platform/program_paths.h"

#include <windows.h>

namespace alembra {

std::filesystem::path executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A cut-short path returns the full buffer size, so only a smaller length proves the path
        // whole; at 260 of 260 the buffer doubles to 520.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2); // cut short: a longer path than the buffer
    }
}

const std::string& system_ca_bundle() {
    static const std::string schannel_uses_the_certificate_store;
    return schannel_uses_the_certificate_store;
}

} // namespace alembra
