#pragma once

#include <chrono>
#include <string>

namespace alembra {

// Where the service is and whom to trust; the program passes SERVER_URL and CA_BUNDLE.
struct CollectEndpoint {
    std::string base_url;  // https origin, no trailing slash
    std::string ca_bundle; // PEM file of trusted CAs; empty: the system store
};

// How long each request may take.
inline constexpr std::chrono::milliseconds CHECK_TIMEOUT{8000};
inline constexpr std::chrono::milliseconds SUBMIT_TIMEOUT{5000};

} // namespace alembra
