#include "platform/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace alembra {

void name_this_thread(std::string_view name) {
    constexpr std::size_t LONGEST = 15; // the kernel's 16 bytes with the terminating zero; longer names are refused
    const std::string shown(name.substr(0, std::min(name.size(), LONGEST)));
    pthread_setname_np(pthread_self(), shown.c_str());
}

} // namespace alembra
