#pragma once

#include <string_view>

namespace alembra {

// Gives the calling thread a name that debuggers, profilers and the system's process tools show. Linux shows at
// most 15 bytes of it. Does nothing where the system cannot name threads.
void name_this_thread(std::string_view name);

} // namespace alembra
