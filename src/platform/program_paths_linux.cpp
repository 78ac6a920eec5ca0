#include "platform/program_paths.h"

#include <system_error>

namespace alembra {

std::filesystem::path executable_path() {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : resolved;
}

const std::string& system_ca_bundle() {
    // Where the distributions keep their bundle: libcurl looks only where its own build was told to (Debian's
    // place), and the self-contained archive carries Debian's libcurl to Fedora, openSUSE and SteamOS alike.
    static const std::string bundle = [] {
        for (const char* place : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                  "/etc/ssl/ca-bundle.pem", "/etc/pki/tls/cacert.pem", "/etc/ssl/cert.pem"}) {
            std::error_code error;
            if (std::filesystem::is_regular_file(place, error)) return std::string(place);
        }
        return std::string(); // libcurl's own default, whatever it finds there
    }();
    return bundle;
}

} // namespace alembra
