#pragma once

#include "collect/reagent_event.h"
#include "collect/request_failure.h"

#include <chrono>
#include <string>
#include <string_view>

namespace alembra {

// What the client makes of a submission's answer body.
struct SubmitOutcome {
    // rejected: the service refused the token (401) and took nothing.
    enum Kind { stored, not_stored, failed, rejected };
    Kind kind = failed;
    std::string zone;       // with stored
    RequestFailure failure; // with failed
    // With failed: the request certainly never reached the service, or the service said it took nothing (429,
    // 503), so sending it again cannot store it twice.
    bool resendable = false;
    // With resendable: how long the service asked to wait before the next one (Retry-After); zero when it did not.
    std::chrono::milliseconds retry_after{0};
};

// The request body of a submission: a one-element array, members in the order timestamp, reagent, quantity.
std::string submission_body(const ReagentEvent& event);

// Reads a submission's answer: a JSON object whose "stored" is truthy is stored, any other object is not stored,
// anything else (not JSON, not an object) is failed (the reader's description untidied).
SubmitOutcome read_submission_answer(std::string_view body);

// The message an error answer carries in its JSON object ("message", "error", "detail", "title", or the "message"
// of an "error" object), untidied; empty when it carries none.
std::string error_message_in(std::string_view body);

} // namespace alembra
