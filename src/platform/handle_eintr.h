#pragma once

// POSIX only: the one retry of a system call that a signal interrupted.

#include <cerrno>

namespace alembra {

// Calls call until it returns anything but -1 with errno EINTR, and gives what it returned last.
template <class Call> auto handle_eintr(Call&& call) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR)) return result;
    }
}

} // namespace alembra
