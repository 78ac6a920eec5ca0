#pragma once

#include "app/activity_log.h"
#include "app/attention_request.h"
#include "app/log_tag.h"
#include "app/queue_counter.h"
#include "app/queue_counts.h"
#include "app/remembered_login.h"
#include "app/run_handle.h"
#include "app/run_starter.h"
#include "app/run_window.h"
#include "collect/collect_endpoint.h"
#include "collect/server_config.h"
#include "platform/run_flag.h"
#include "platform/thread_guard.h"
#include "worker/watcher_timings.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QWidget;

namespace alembra {

class BusyBar;
class UiGate;

// What the program is built with; tests point it elsewhere.
struct AgentOptions {
    CollectEndpoint endpoint{std::string(SERVER_URL), std::string(CA_BUNDLE)};
    WatcherTimings timings;
    std::filesystem::path config_file; // empty: settings are neither read nor written
    // Where each journal folder's delivery state is kept; empty: beside the settings file (without one, in memory).
    std::filesystem::path state_folder;
    QString keychain_service = QStringLiteral("Alembra Agent");
    AttentionRequest::Ask ask_attention = AttentionRequest::ask_the_system;
};

// The window: its widgets and their wiring, and what each handler shows. Starting a run, remembering the login and
// counting what waits are the business of RunStarter, RememberedLogin and QueueCounter; a run's reports come in
// as RunWindow. UI thread only.
class AgentApp : public QObject, private RunWindow {
    Q_OBJECT
public:
    explicit AgentApp(QWidget& root, AgentOptions options = {});
    ~AgentApp() override;

    void _toggle();
    void _start();
    void _stop();
    void _log(const QString& message, LogTag tag = LogTag::normal);

    bool running() const { return current_run_ != nullptr; }
    bool settings_being_written() const { return login_.writing(); }
    // A press of start whose folder is still being looked at (off the window's thread).
    bool start_pending() const { return starter_.looking(); }
    // The "Errore" dialog or the directory chooser while one is open.
    QDialog* open_dialog() const { return open_dialog_; }

    // The window's widgets as they are, for tests and benchmarks that drive them as the player does.
    struct Widgets {
        QWidget& root;
        QLineEdit* token_var;
        QLineEdit* folder_var;
        QPushButton* token_reveal;
        QPushButton* folder_browse;
        QPushButton* btn;
        QLabel* status_dot;
        QLabel* status_lbl;
        QLabel* queue_lbl;
        BusyBar* progress;
        QTextEdit* log_area;
    };
    Widgets widgets() const {
        return {root,       token_var,  folder_var, token_reveal_, folder_browse_, btn,
                status_dot, status_lbl, queue_lbl_, progress,      log_area};
    }

private:
    // Made by _build_ui, owned by root (Qt's parent-child ownership).
    QWidget& root;
    QLineEdit* token_var = nullptr;  // the token field; its text is the token
    QLineEdit* folder_var = nullptr; // the folder field
    QPushButton* token_reveal_ = nullptr;
    QPushButton* folder_browse_ = nullptr;
    QPushButton* btn = nullptr;
    QLabel* status_dot = nullptr;
    QLabel* status_lbl = nullptr;
    QLabel* queue_lbl_ = nullptr; // beside the status; hidden until there is something to count
    BusyBar* progress = nullptr;
    ActivityLog* log_area = nullptr;
    bool _token_hidden = true;

    void show_report(const SharedRunFlag& run, const Presentation& shown) override;
    void stop_run(const SharedRunFlag& run) override;
    bool is_current(const SharedRunFlag& run) const;
    void _set_status(const QString& text, const QString& colour);
    void show_queued(std::size_t length); // "{n} in coda" beside the status; hidden at 0

    void _build_ui();
    void _toggle_token_vis();
    void _browse();
    void _load_config();
    void _save_config(const QString& token, const QString& folder);
    void show_error(const QString& text);
    void show_dialog(QDialog* dialog);
    void set_controls_enabled(bool enabled);
    void set_button_face(bool running);
    void set_progress_running(bool animated);
    void folder_looked(RunStarter::Looked looked);
    void show_queue_of_fields();                      // while idle: what waits for the token and folder in the fields
    void start_counting_queue(const QString& folder); // counted off the UI thread; shown when it comes
    void queue_counted(const QString& folder, QueueCounts::ByToken counts);

    ThreadGuard ui_thread_; // made with AgentApp, on the thread that owns the widgets
    AgentOptions options_;
    std::unique_ptr<RunHandle> current_run_;
    std::shared_ptr<FolderSessions> sessions_; // the folders taken, with what waits and how far each was read
    QueueCounts queue_counts_;
    std::shared_ptr<UiGate> gate_;
    RememberedLogin login_;
    AttentionRequest attention_;
    bool token_typed_ = false; // the player has typed in the token field since start-up
    // Dialogs leave the window closable: they block its controls, not the window itself.
    QPointer<QDialog> open_dialog_;
    // Their helper threads (a start's look at its folder, a count of what waits in a folder's state) are asked to
    // stop and let go with the window, never waited for: the disk may hang.
    RunStarter starter_;
    QueueCounter queue_counter_;
};

} // namespace alembra
