#pragma once

#include "worker/run_event.h"

namespace alembra {

// What a run's worker may tell whoever started it. Called on the worker's thread; the implementation passes the
// work on to its own thread. request_stop: the run cannot go on (the connection check failed, the token was
// rejected at the check or by a submission answered 401, or an internal error ended the worker).
class RunReporter {
public:
    virtual ~RunReporter() = default;
    virtual void report(RunEvent event) = 0;
    virtual void request_stop() = 0;

protected:
    RunReporter() = default;
    RunReporter(const RunReporter&) = default;
    RunReporter& operator=(const RunReporter&) = default;
};

} // namespace alembra
