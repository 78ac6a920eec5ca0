#include "platform/system_proxy.h"

namespace alembra {

// Linux and macOS programs take their proxy from the standard variables, which libcurl reads itself.
SystemProxy system_proxy_for(const std::string&) {
    return {};
}

} // namespace alembra
