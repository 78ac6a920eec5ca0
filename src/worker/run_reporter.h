#pragma once

#include "journal/log_tag.h"

#include <cstddef>
#include <string>

namespace alembra {

// What a run's worker may ask of whoever started it. Called on the worker's thread; the implementation passes
// the work on to its own thread. request_stop: the run cannot go on (the connection check failed, the token was
// rejected at the check or by a submission answered 401, or an internal error ended the worker).
class RunReporter {
public:
    virtual ~RunReporter() = default;
    virtual void _log(std::string message, LogTag tag) = 0;
    virtual void _set_status(std::string text, std::string colour) = 0;
    virtual void listening() = 0;                               // following has begun: the progress bar stops
    virtual void request_stop() = 0;                            // the run cannot go on: end it (see above)
    virtual void queued(std::size_t waiting) { (void)waiting; } // gatherings waiting to be sent again under this token

protected:
    RunReporter() = default;
    RunReporter(const RunReporter&) = default;
    RunReporter& operator=(const RunReporter&) = default;
};

} // namespace alembra
