#pragma once

#include "collect/collect_client.h"
#include "delivery/delivery_fact.h"
#include "journal/follower_notice.h"
#include "platform/system_proxy.h"

#include <string>
#include <variant>

namespace alembra {

// The connection check's outcome, and whom it asked.
struct ConnectionChecked {
    CheckOutcome outcome;
    std::string address; // the service's origin
    bool operator==(const ConnectionChecked&) const = default;
};
// The journal is followed from now on.
struct Listening {
    bool operator==(const Listening&) const = default;
};
// The proxy the system's own settings chose for the run (Windows), told once, before the check: a proxy, or a
// direct connection that the settings ask for this address.
struct ProxyChosen {
    SystemProxy proxy;
    bool operator==(const ProxyChosen&) const = default;
};
// The automatic configuration script the settings name could not be read or run; what else they name was taken.
struct ProxyScriptFailed {
    std::string script_url;
    std::string error;
    bool operator==(const ProxyScriptFailed&) const = default;
};
// A line that looks like a gathering but is not one.
struct LineIgnored {
    std::string start; // its first code points, as many as the log quotes
    bool operator==(const LineIgnored&) const = default;
};
struct LineTooLong {
    bool operator==(const LineTooLong&) const = default;
};
// The folder holds no day file of any date, told once per run beside the first wait for today's: it is likely not
// the folder the game writes into.
struct NoDayFiles {
    std::string found_below; // UTF-8: a folder below it that holds day files; empty when none was found
    bool operator==(const NoDayFiles&) const = default;
};
// Something the worker did not expect ended the run.
struct InternalError {
    std::string error;
    bool operator==(const InternalError&) const = default;
};

// What happened in a run, as the layer where it happened names it, carried unchanged to the window; how each is
// shown (its words, its colour, the status it sets) is the window's business (present()).
using RunEvent = std::variant<ConnectionChecked, ProxyChosen, ProxyScriptFailed, Listening, FollowerNotice, NoDayFiles,
                              LineIgnored, LineTooLong, DeliveryFact, InternalError>;

} // namespace alembra
