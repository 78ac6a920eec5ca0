#pragma once

#include <cstdint>
#include <string>

namespace alembra {

// What happened in a run, as the worker tells it; how each is shown (its words, its colour, the status it sets)
// is the window's business.
struct RunEvent {
    enum Kind {
        // The connection check.
        connected,
        cannot_connect, // subject: the service's address; error
        token_rejected, // at the check or by a submission: the run ends
        // The proxy the system's settings chose for the run (Windows), told before the check.
        system_proxy,          // subject: the proxy, empty for a direct connection; detail: the script's URL, or empty
        system_proxy_detected, // subject: the proxy, empty for a direct connection, as a script found on the network
                               // said
        proxy_script_failed,   // subject: the script's URL; error
        // The delivery state found at the start.
        state_unreadable, // error; subject: where the file was moved, or empty and detail: why it could not be
        state_torn,       // subject: the copy kept, or empty and detail: why none was; lines; count: gatherings lost
        state_taken_over, // subject: the folder whose state this one took over
        // Following the journal.
        listening,        // the journal is followed from now on
        waiting_for_file, // subject: the day's file, not there yet
        following,        // subject: the day's file, open
        resumed,          // subject: the day's file, read on from where the last run stopped
        replaced,         // subject: the day's file, another file: read from its start
        cut_short,        // subject: the day's file, shorter than before: read from its start
        rewritten,        // subject: the day's file, rewritten before where reading stopped: read from its start
        read_failed,      // error
        line_ignored,     // subject: the start of a line that looks like a gathering but is not one
        line_too_long,
        // The gatherings.
        delivered,          // subject: the reagent; count: the quantity; detail: the zone
        send_failed,        // error
        given_up,           // subject, count: the gathering, not sent again as it may have arrived
        outcome_unknown,    // subject, count: the gathering, on its way when the program last ended
        queued,             // count: how many wait to be sent again now that more were put among them
        waiting,            // count: how many wait to be sent again
        taken_from_refused, // count: gatherings refused with an earlier token, now sent with this one
        waiting_for_others, // count: gatherings that wait for another token
        state_full,         // new gatherings stay in the journal until those waiting are sent
        state_not_saved,    // error: nothing is sent until the state can be written again
        state_saved_again,
        internal_error, // error: the run ends
    };
    Kind kind = connected;
    std::string subject{};
    std::string error{};
    std::string detail{};
    std::uint64_t count = 0;
    std::uint64_t first_line = 0; // state_torn: the lines that could not be read
    std::uint64_t last_line = 0;

    bool operator==(const RunEvent&) const = default;
};

} // namespace alembra
