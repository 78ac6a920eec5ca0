#pragma once

// The machine's boot and the local calendar time.

#include <ctime>
#include <string>

namespace alembra {

// Names the machine's current boot: the same text until the system starts again. What was written to a file but
// not flushed survives the end of a process within one boot, not a power cut. Empty when it cannot be told.
std::string boot_session();

// The local calendar time now.
std::tm local_time_now();

} // namespace alembra
