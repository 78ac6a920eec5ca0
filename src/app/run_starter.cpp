#include "app/run_starter.h"

#include "collect/token_text.h"
#include "delivery/sha256.h"
#include "platform/utf8_path.h"

#include <stop_token>
#include <system_error>

namespace alembra {

RunStarter::RunStarter(WatcherOptions run_options, std::shared_ptr<FolderSessions> sessions)
    : run_options_(std::move(run_options)), sessions_(std::move(sessions)) {}

RunStarter::~RunStarter() {
    folder_look_.request_stop();
}

std::optional<RunStarter::FieldsRefusal> RunStarter::check_fields(const std::string& token, const std::string& folder) {
    if (token.empty()) return FieldsRefusal::token_missing;
    if (!token_fits_in_header(token)) return FieldsRefusal::token_invalid_characters;
    if (folder.empty()) return FieldsRefusal::folder_missing;
    return std::nullopt;
}

RunStarter::LookBegun RunStarter::look(std::string token, std::string folder, std::function<void(Looked)> on_looked) {
    if (looking_) return LookBegun::already_looking; // the folder of the last press is still being looked at
    looking_ = true;
    auto body = [sessions = sessions_, token = std::move(token), folder = std::move(folder),
                 on_looked = std::move(on_looked)](const std::stop_token& stop) {
        const std::filesystem::path folder_path = path_from_utf8(folder);
        std::error_code ignored;
        std::optional<FolderSessions::Opened> opened;
        if (std::filesystem::is_directory(folder_path, ignored)) opened = sessions->open(folder_path);
        if (stop.stop_requested()) return; // the starter is going away
        on_looked(Looked{token, folder, std::move(opened)});
    };
    try {
        folder_look_ = OwnedThread("alembra-folder", std::move(body));
    } catch (const std::system_error& e) {
        looking_ = false;
        thread_error_ = e.what();
        return LookBegun::no_thread;
    }
    return LookBegun::begun;
}

std::optional<RunStarter::FolderRefusal> RunStarter::refusal(const Looked& looked) {
    looking_ = false;
    if (!looked.opened) return FolderRefusal{FolderRefusal::not_a_folder, {}};
    if (looked.opened->session) return std::nullopt;
    switch (looked.opened->refusal) {
    case FolderSessions::Opened::taken_elsewhere: // two agents on one folder would send every gathering twice
        return FolderRefusal{FolderRefusal::taken_elsewhere, {}};
    case FolderSessions::Opened::lock_failed:
        return FolderRefusal{FolderRefusal::lock_failed, looked.opened->error};
    case FolderSessions::Opened::state_not_own:
        break;
    }
    return FolderRefusal{FolderRefusal::state_not_own, looked.opened->error};
}

RunStarter::Launched
RunStarter::launch(Looked looked,
                   const std::function<std::shared_ptr<RunReporter>(const SharedRunFlag&)>& reporter_for) {
    Launched launched{std::make_unique<RunHandle>(), {}};
    RunHandle& run = *launched.run;
    const std::shared_ptr<FolderSession> session = looked.opened->session;
    run.session = session;
    run.folder = looked.folder;
    run.token_hash = sha256_hex(looked.token);
    WatcherOptions options = run_options_;
    // The worker keeps the whole session, and so the folder's lock, until it ends.
    options.store = std::shared_ptr<DeliveryStore>(session, session->store.get());
    auto watcher = std::make_unique<JournalWatcher>(std::move(looked.token), path_from_utf8(looked.folder), run.active,
                                                    reporter_for(run.active), std::move(options));
    try {
        run.worker =
            OwnedThread("alembra-run", [watcher = std::move(watcher)](const std::stop_token&) { watcher->_run(); });
    } catch (const std::system_error& e) {
        launched.error = e.what();
    }
    return launched;
}

} // namespace alembra
