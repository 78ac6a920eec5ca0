#pragma once

#include "app/run_event_text.h"
#include "platform/run_flag.h"

namespace alembra {

// What a run's reports reach on the UI thread: the window, through what it is to show. UI thread only.
class RunWindow {
public:
    // A report of run as present() worded it: its log lines always show, the rest only while run is the current
    // one (a stopped run's worker may still be finishing).
    virtual void show_report(const SharedRunFlag& run, const Presentation& shown) = 0;
    // The run asks to be stopped; nothing happens unless it is the current one.
    virtual void stop_run(const SharedRunFlag& run) = 0;

protected:
    RunWindow() = default;
    RunWindow(const RunWindow&) = default;
    RunWindow& operator=(const RunWindow&) = default;
    ~RunWindow() = default;
};

} // namespace alembra
