#pragma once

#include "collect/reagent_event.h"
#include "collect/request_failure.h"
#include "delivery/state_recovery.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace alembra {

// What becomes of the gatherings and of the state, each fact in its own type; its words and colour are the
// window's business.
struct Delivered {
    ReagentEvent gathering;
    std::string zone; // as the service named it; may be empty
    bool operator==(const Delivered&) const = default;
};
struct SendFailed {
    RequestFailure failure;
    bool operator==(const SendFailed&) const = default;
};
// After a failure that may have reached the service: this one is not sent again.
struct GivenUp {
    ReagentEvent gathering;
    bool operator==(const GivenUp&) const = default;
};
// On its way when the program last ended: its outcome is unknown, and it is not sent again.
struct OutcomeUnknown {
    ReagentEvent gathering;
    bool operator==(const OutcomeUnknown&) const = default;
};
// How many of this run's token wait to be sent again; grew: more were just put among them.
struct ResendQueue {
    std::uint64_t length = 0;
    bool grew = false;
    bool operator==(const ResendQueue&) const = default;
};
// What waited under tokens the service refused is now sent under this run's token.
struct TakenFromRefused {
    std::uint64_t count = 0;
    bool operator==(const TakenFromRefused&) const = default;
};
// So many wait under another token, which was never refused: they stay its own.
struct WaitingForOthers {
    std::uint64_t count = 0;
    bool operator==(const WaitingForOthers&) const = default;
};
// The state holds so much that new gatherings stay in the journal until some of it has been sent.
struct StateFull {
    bool operator==(const StateFull&) const = default;
};
// The state cannot be written: nothing is sent until it can again (StateSavedAgain).
struct StateNotSaved {
    StateCause cause;
    bool operator==(const StateNotSaved&) const = default;
};
struct StateSavedAgain {
    bool operator==(const StateSavedAgain&) const = default;
};
// The service refused the token (401): what was on its way waits, and the run is to end.
struct TokenRejected {
    bool operator==(const TokenRejected&) const = default;
};
// This folder's state was taken over from the folder it replaces.
struct StateTakenOver {
    std::string folder; // UTF-8, as the player gave it then
    bool operator==(const StateTakenOver&) const = default;
};

// WaitingInLostFolder: gatherings wait in the state of a folder that cannot be found any more.
// StateProblem: the state file found at the start was not a state file, or torn: set aside or copied.
using DeliveryFact = std::variant<Delivered, SendFailed, GivenUp, OutcomeUnknown, ResendQueue, TakenFromRefused,
                                  WaitingForOthers, StateFull, StateNotSaved, StateSavedAgain, TokenRejected,
                                  StateProblem, StateTakenOver, WaitingInLostFolder>;

// The one way the delivery side tells its facts; called on the sending thread.
using TellDelivery = std::function<void(DeliveryFact)>;

} // namespace alembra
