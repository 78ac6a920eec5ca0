#pragma once

#include "platform/file_outcome.h"

#include <string>

namespace alembra {

// What the follower tells of its reading, for whoever shows it to the player.
struct FollowerNotice {
    enum Kind {
        waiting_for_file, // file_name is not there yet
        following,        // file_name is open and read from here on
        resumed,          // file_name is read on from where the last run stopped
        replaced,         // file_name is another file than the one read before: read from its start
        cut_short,        // file_name is shorter than where reading had reached: read from its start
        rewritten,        // file_name holds other bytes before where reading stopped: read from its start
        read_failed,      // the day's file could not be examined, opened or read; error and cause say why
        size_lags,        // file_name yields more than the size the system gives it: not read further
    };
    Kind kind = following;
    std::string file_name{};
    std::string error{};
    FileCause cause = FileCause::none; // with read_failed
    bool operator==(const FollowerNotice&) const = default;
};

} // namespace alembra
