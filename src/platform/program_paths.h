#pragma once

// Where the running program and the system's trusted certificates are.

#include <filesystem>
#include <string>

namespace alembra {

// The file of the running program, as the system knows it, whatever the working folder and however it was
// started (by name through PATH, through a link). Empty when the system cannot tell.
std::filesystem::path executable_path();

// The certificate authorities libcurl trusts when the program names none: empty where libcurl's TLS finds the
// system's own store by itself (Schannel on Windows); on Linux the distribution's bundle, wherever it keeps it; on
// macOS, where vcpkg's libcurl uses OpenSSL, the system's root bundle.
const std::string& system_ca_bundle();

} // namespace alembra
