#pragma once

#include "app/folder_sessions.h"
#include "app/owned_thread.h"
#include "app/run_handle.h"
#include "worker/journal_watcher.h"
#include "worker/run_reporter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace alembra {

// How a run begins, from the fields as the player left them to the run's worker on its thread: the fields
// checked, the folder looked at and taken off the window's thread (it may lie on a share that hangs), then the
// worker built and started. Knows no window: each step gives the next step's input or why the start is refused.
// Its owner's thread only, but for the look's answer (below).
class RunStarter {
public:
    // Every run's worker gets run_options, with the store of its folder's session.
    RunStarter(WatcherOptions run_options, std::shared_ptr<FolderSessions> sessions);
    ~RunStarter(); // a look under way is asked to stop and let go, never waited for
    RunStarter(const RunStarter&) = delete;
    RunStarter& operator=(const RunStarter&) = delete;

    // Why the fields (trimmed) cannot start a run.
    enum class FieldsRefusal { token_missing, token_invalid_characters, folder_missing };
    static std::optional<FieldsRefusal> check_fields(const std::string& token, const std::string& folder);

    // A start's folder, looked at: nullopt, not an existing directory; with no session, another agent follows it
    // or it could not be taken.
    struct Looked {
        std::string token;
        std::string folder; // as typed, trimmed
        std::optional<FolderSessions::Opened> opened;
    };
    enum class LookBegun { begun, already_looking, no_thread };
    // Looks at the folder on a thread of its own; on_looked runs on that thread with the answer, unless the starter
    // went away meanwhile. One look at a time: the answer is to be handed to refusal() and launch(), which end it.
    LookBegun look(std::string token, std::string folder, std::function<void(Looked)> on_looked);
    bool looking() const { return looking_; }
    // The look went no further than its thread: what no_thread tells.
    const std::string& thread_error() const { return thread_error_; }

    // Why the folder looked at cannot be followed; nullopt when it can. Ends the look.
    struct FolderRefusal {
        enum Kind { not_a_folder, taken_elsewhere, lock_failed, state_not_own } kind;
        std::string error; // with lock_failed and state_not_own
    };
    std::optional<FolderRefusal> refusal(const Looked& looked);

    // The run on a folder refusal() accepted, its worker telling reporter_for(its flag). error: the worker's thread
    // could not be started (the run is then there, but nothing runs).
    struct Launched {
        std::unique_ptr<RunHandle> run;
        std::string error;
    };
    Launched launch(Looked looked,
                    const std::function<std::shared_ptr<RunReporter>(const SharedRunFlag&)>& reporter_for);

private:
    WatcherOptions run_options_;
    std::shared_ptr<FolderSessions> sessions_;
    bool looking_ = false;
    std::string thread_error_;
    OwnedThread folder_look_;
};

} // namespace alembra
