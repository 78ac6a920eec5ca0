#include "app/local_agent_gui.h"

#include "app/activity_log.h"
#include "app/busy_bar.h"
#include "app/theme.h"
#include "app/ui_reporter.h"
#include "app/window_texts.h"
#include "delivery/sha256.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace alembra {

namespace {

using namespace window_texts;

QString token_missing_text() {
    return QStringLiteral("Inserisci il tuo API Token.\n\nTrovalo su:\n%1 → Importa & Agent → Il tuo API Token")
        .arg(QString::fromUtf8(SERVER_URL.data(), static_cast<qsizetype>(SERVER_URL.size())));
}

} // namespace

AgentApp::AgentApp(QWidget& root_window, AgentOptions options)
    : root(root_window), options_(std::move(options)),
      sessions_(FolderSessions::of_program(options_.config_file, options_.state_folder)),
      gate_(std::make_shared<UiGate>(this)), login_(options_.config_file, options_.keychain_service),
      attention_(root, options_.ask_attention),
      starter_(WatcherOptions{options_.endpoint, options_.timings}, sessions_), queue_counter_(sessions_) {
    root.setWindowTitle(WINDOW_TITLE);
    _build_ui();
    connect(token_var, &QLineEdit::textChanged, this, &AgentApp::show_queue_of_fields);
    connect(folder_var, &QLineEdit::textChanged, this, &AgentApp::show_queue_of_fields);
    _load_config();
}

AgentApp::~AgentApp() {
    gate_->close(); // workers still running post into nothing from now on
    current_run_.reset();
}

bool AgentApp::is_current(const SharedRunFlag& run) const {
    return current_run_ && current_run_->active == run;
}

void AgentApp::_toggle() {
    ui_thread_.check();
    if (running())
        _stop();
    else
        _start();
}

void AgentApp::_start() {
    ui_thread_.check();
    const std::string token = token_var->text().trimmed().toStdString();
    const std::string folder = folder_var->text().trimmed().toStdString();
    if (const auto refused = RunStarter::check_fields(token, folder)) {
        switch (*refused) {
        case RunStarter::FieldsRefusal::token_missing:
            return show_error(token_missing_text());
        case RunStarter::FieldsRefusal::token_invalid_characters:
            return show_error(TOKEN_INVALID_CHARACTERS);
        case RunStarter::FieldsRefusal::folder_missing:
            break;
        }
        return show_error(FOLDER_INVALID);
    }
    // The window never waits on the disk: the start goes on when the look at the folder answers. The look's thread
    // only posts; the window is used by what the gate runs on this thread, and only while the gate is open.
    const RunStarter::LookBegun begun = starter_.look(token, folder, [gate = gate_, this](RunStarter::Looked looked) {
        gate->post([this, looked = std::move(looked)]() mutable { folder_looked(std::move(looked)); });
    });
    if (begun == RunStarter::LookBegun::no_thread)
        _log(WORKER_NOT_STARTED + QString::fromLocal8Bit(starter_.thread_error().c_str()), LogTag::red);
}

// The rest of a start, once the folder has been looked at.
void AgentApp::folder_looked(RunStarter::Looked looked) {
    ui_thread_.check();
    if (const auto refused = starter_.refusal(looked)) {
        switch (refused->kind) {
        case RunStarter::FolderRefusal::not_a_folder:
            return show_error(FOLDER_INVALID);
        case RunStarter::FolderRefusal::taken_elsewhere:
            return show_error(FOLDER_TAKEN);
        case RunStarter::FolderRefusal::lock_failed:
            return _log(LOCK_FAILED + QString::fromStdString(refused->error), LogTag::red);
        case RunStarter::FolderRefusal::state_not_own:
            break;
        }
        return _log(STATE_NOT_OWN + QString::fromStdString(refused->error), LogTag::red);
    }
    login_.save(QString::fromStdString(looked.token), QString::fromStdString(looked.folder));

    RunStarter::Launched launched = starter_.launch(std::move(looked), [this](const SharedRunFlag& run) {
        return std::make_shared<UiReporter>(gate_, static_cast<RunWindow&>(*this), run);
    });
    current_run_ = std::move(launched.run);
    set_button_face(true);
    _set_status(STATUS_STARTING, QString::fromLatin1(theme::AMBER));
    set_progress_running(true);
    if (!launched.error.empty()) {
        _log(WORKER_NOT_STARTED + QString::fromLocal8Bit(launched.error.c_str()), LogTag::red);
        _stop();
    }
}

void AgentApp::_stop() {
    ui_thread_.check();
    if (!current_run_) return;
    // its worker may still change it: read again when next shown
    queue_counts_.forget(QString::fromStdString(current_run_->folder));
    current_run_.reset(); // clears the run's flag and lets its worker go
    set_button_face(false);
    _set_status(window_texts::STATUS_IDLE, QString::fromLatin1(theme::IDLE_DOT));
    set_progress_running(false);
    _log(STOPPED, LogTag::muted);
}

void AgentApp::show_report(const SharedRunFlag& run, const Presentation& shown) {
    ui_thread_.check();
    if (shown.line) _log(QString::fromStdString(shown.line->text), shown.line->tag);
    if (shown.next_line) _log(QString::fromStdString(shown.next_line->text), shown.next_line->tag);
    if (!is_current(run)) return;
    if (shown.status)
        _set_status(QString::fromStdString(shown.status->text), QString::fromStdString(shown.status->colour));
    if (shown.listening) set_progress_running(false);
    if (shown.queue_length) show_queued(static_cast<std::size_t>(*shown.queue_length));
}

void AgentApp::stop_run(const SharedRunFlag& run) {
    if (is_current(run)) _stop();
}

void AgentApp::show_queued(std::size_t length) {
    ui_thread_.check();
    if (current_run_) queue_counts_.set(QString::fromStdString(current_run_->folder), current_run_->token_hash, length);
    queue_lbl_->setText(QUEUED_FORMAT.arg(length));
    queue_lbl_->setVisible(length > 0);
}

void AgentApp::_log(const QString& message, LogTag tag) {
    ui_thread_.check();
    log_area->add_line(message, tag);
    if (tag == LogTag::red) attention_.failure_shown();
}

void AgentApp::_set_status(const QString& text, const QString& colour) {
    ui_thread_.check();
    status_dot->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    status_lbl->setText(text);
    status_lbl->setAccessibleName(window_texts::STATUS_NAME + text);
}

void AgentApp::set_button_face(bool running) {
    theme::set_button_look(*btn, running ? theme::ButtonLook::stop : theme::ButtonLook::start);
    btn->setText(running ? window_texts::STOP_FACE : window_texts::START_FACE);
    btn->setAccessibleName(running ? window_texts::STOP_NAME : window_texts::START_NAME);
}

void AgentApp::show_error(const QString& text) {
    show_dialog(new QMessageBox(QMessageBox::Critical, ERROR_TITLE, text, QMessageBox::Ok, &root));
}

// Shown without Qt's modality, which would keep the window from closing while the dialog is open; the window's
// controls are blocked instead, so the dialog still has to be answered before anything else.
void AgentApp::show_dialog(QDialog* dialog) {
    if (open_dialog_) { // one at a time: a second one is dropped (never shown)
        dialog->deleteLater();
        open_dialog_->raise();
        open_dialog_->activateWindow();
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    open_dialog_ = dialog;
    const QPointer<QWidget> focused = root.focusWidget();
    set_controls_enabled(false);
    connect(dialog, &QDialog::finished, this, [this, focused] {
        set_controls_enabled(true);
        if (focused) focused->setFocus();
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void AgentApp::set_controls_enabled(bool enabled) {
    for (QWidget* band : root.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!band->isWindow()) band->setEnabled(enabled);
}

void AgentApp::set_progress_running(bool animated) {
    if (animated)
        progress->start();
    else
        progress->stop();
}

void AgentApp::_load_config() {
    if (options_.config_file.empty()) return;
    const RememberedLogin::FromFile remembered = login_.read_file();
    if (!remembered.not_own.empty()) _log(SETTINGS_NOT_OWN + QString::fromStdString(remembered.not_own), LogTag::red);
    if (remembered.token) token_var->setText(QString::fromStdString(*remembered.token));
    if (remembered.folder) folder_var->setText(QString::fromStdString(*remembered.folder));
    // The credential store wins over a token left in the file by an older version, unless the player has
    // started typing meanwhile.
    login_.read_store([this](const QString& token) {
        if (!token_typed_) token_var->setText(token);
    });
    show_queue_of_fields();
}

void AgentApp::show_queue_of_fields() {
    if (running()) return;
    const QString token = token_var->text().trimmed();
    const QString folder = folder_var->text().trimmed();
    if (token.isEmpty() || folder.isEmpty()) return show_queued(0);
    const std::optional<std::size_t> known = queue_counts_.known(folder, sha256_hex(token.toStdString()));
    show_queued(known.value_or(0));
    if (!known && queue_counts_.ask(folder)) start_counting_queue(folder);
}

// One count at a time; the latest folder asked for meanwhile is counted next. As with a start's look, the count's
// thread only posts through the gate.
void AgentApp::start_counting_queue(const QString& folder) {
    const bool begun = queue_counter_.count(folder.toStdString(), [gate = gate_, this,
                                                                   folder](QueueCounts::ByToken counts) {
        gate->post([this, folder, counts = std::move(counts)]() mutable { queue_counted(folder, std::move(counts)); });
    });
    if (!begun) queue_counts_.count_done(); // no count shown; typing again asks again
}

void AgentApp::queue_counted(const QString& folder, QueueCounts::ByToken counts) {
    ui_thread_.check();
    queue_counts_.remember(folder, std::move(counts));
    if (const std::optional<QString> next = queue_counts_.count_done(); next && queue_counts_.ask(*next))
        start_counting_queue(*next);
    show_queue_of_fields();
}

} // namespace alembra
