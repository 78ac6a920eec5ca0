#pragma once

#include "collect/collect_endpoint.h"
#include "collect/collect_json.h"
#include "collect/reagent_event.h"

#include <chrono>

namespace alembra {

// What the sending policy needs of the service: one gathering sent, and what became of it. CollectClient sends it
// over HTTPS; tests script the answers.
class Submitter {
public:
    virtual ~Submitter() = default;
    virtual SubmitOutcome submit(const ReagentEvent& event, std::chrono::milliseconds timeout = SUBMIT_TIMEOUT) = 0;

protected:
    Submitter() = default;
    Submitter(const Submitter&) = default;
    Submitter& operator=(const Submitter&) = default;
};

} // namespace alembra
