#include "app/local_agent_gui.h"

#include "app/agent_config.h"
#include "app/busy_bar.h"
#include "app/file_problem_text.h"
#include "app/folder_sessions.h"
#include "app/log_text.h"
#include "app/theme.h"
#include "app/ui_reporter.h"
#include "app/window_texts.h"
#include "collect/token_text.h"
#include "delivery/delivery_store.h"
#include "delivery/legacy_state.h"
#include "delivery/sha256.h"
#include "platform/own_files.h"
#include "platform/utf8_path.h"
#include "worker/journal_watcher.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTime>
#include <QWidget>

#include <algorithm>
#include <stop_token>
#include <system_error>

namespace alembra {

namespace {

using window_texts::START_FACE;
using window_texts::START_NAME;
using window_texts::STATUS_IDLE;
using window_texts::STOP_FACE;
using window_texts::STOP_NAME;

const QString WINDOW_TITLE = QStringLiteral("⚗️ Alembra — Agent");
const QString ERROR_TITLE = QStringLiteral("Errore");
const QString FOLDER_INVALID = QStringLiteral("Seleziona una cartella log valida.");
const QString FOLDER_TAKEN = QStringLiteral("Un altro agent sta già seguendo questa cartella.");
const QString LOCK_FAILED = QStringLiteral("Avvio annullato, impossibile riservare la cartella a questo agent: ");
const QString STATE_NOT_OWN = QStringLiteral("Avvio annullato, i dati dell'agent non sono al sicuro: ");
const QString SETTINGS_NOT_OWN = QStringLiteral("Impostazioni non usate: ");
const QString QUEUED_FORMAT = QStringLiteral("%1 in coda");
const QString TOKEN_INVALID_CHARACTERS = QStringLiteral("Il token contiene caratteri non validi.");
const QString STATUS_STARTING = QStringLiteral("Avvio...");
const QString STOPPED = QStringLiteral("Agent fermato.");
const QString WORKER_NOT_STARTED = QStringLiteral("Impossibile avviare l'agent: ");

QString token_missing_text() {
    return QStringLiteral("Inserisci il tuo API Token.\n\nTrovalo su:\n%1 → Importa & Agent → Il tuo API Token")
        .arg(QString::fromUtf8(SERVER_URL.data(), static_cast<qsizetype>(SERVER_URL.size())));
}

} // namespace

AgentApp::AgentApp(QWidget& root_window, AgentOptions options)
    : root(root_window), options_(std::move(options)), gate_(std::make_shared<UiGate>(this)),
      token_store_(options_.keychain_service), attention_(root, options_.ask_attention) {
    const std::filesystem::path settings_folder =
        options_.config_file.empty() ? std::filesystem::path() : options_.config_file.parent_path();
    sessions_ = std::make_shared<FolderSessions>(
        options_.state_folder.empty() ? settings_folder : options_.state_folder,
        settings_folder.empty() ? std::filesystem::path() : settings_folder / LEGACY_STATE_FILE);
    root.setWindowTitle(WINDOW_TITLE);
    _build_ui();
    connect(token_var, &QLineEdit::textChanged, this, &AgentApp::show_queue_of_fields);
    connect(folder_var, &QLineEdit::textChanged, this, &AgentApp::show_queue_of_fields);
    _load_config();
}

AgentApp::~AgentApp() {
    gate_->close(); // workers still running post into nothing from now on
    current_run_.reset();
    folder_look_.request_stop(); // both are let go with the window, never waited for
    queue_count_.request_stop();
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
    const QString token = token_var->text().trimmed();
    const QString folder = folder_var->text().trimmed();
    if (token.isEmpty()) return show_error(token_missing_text());
    if (!token_fits_in_header(token.toStdString())) return show_error(TOKEN_INVALID_CHARACTERS);
    if (folder.isEmpty()) return show_error(FOLDER_INVALID);
    if (start_pending_) return; // the folder of the last press is still being looked at
    // The folder may lie on a share that hangs: it is looked at, and taken, on a thread of its own, and the start
    // goes on when the answer comes; the window never waits on the disk.
    start_pending_ = true;
    auto look = [gate = gate_, sessions = sessions_, token, folder](const std::stop_token& stop) {
        const std::filesystem::path folder_path = path_from_utf8(folder.toStdString());
        std::error_code ignored;
        std::optional<FolderSessions::Opened> opened;
        if (std::filesystem::is_directory(folder_path, ignored)) opened = sessions->open(folder_path);
        if (stop.stop_requested()) return; // the window is going away
        gate->post([token, folder, opened = std::move(opened)](AgentApp& app) mutable {
            app.start_with_folder(token, folder, std::move(opened));
        });
    };
    try {
        folder_look_ = OwnedThread("alembra-folder", std::move(look));
    } catch (const std::system_error& e) {
        start_pending_ = false;
        _log(WORKER_NOT_STARTED + QString::fromLocal8Bit(e.what()), LogTag::red);
    }
}

// The rest of a start, once the folder has been looked at: nullopt, not an existing directory; no session, another
// agent follows it.
void AgentApp::start_with_folder(const QString& token, const QString& folder,
                                 std::optional<FolderSessions::Opened> opened) {
    ui_thread_.check();
    start_pending_ = false;
    if (!opened) return show_error(FOLDER_INVALID);
    if (!opened->session) {
        switch (opened->refusal) {
        case FolderSessions::Opened::taken_elsewhere: // two agents on one folder would send every gathering twice
            return show_error(FOLDER_TAKEN);
        case FolderSessions::Opened::lock_failed:
            return _log(LOCK_FAILED + QString::fromStdString(opened->error), LogTag::red);
        case FolderSessions::Opened::state_not_own:
            return _log(STATE_NOT_OWN + QString::fromStdString(opened->error), LogTag::red);
        }
    }
    const std::filesystem::path folder_path = path_from_utf8(folder.toStdString());

    _save_config(token, folder);

    current_run_ = std::make_unique<RunHandle>();
    current_run_->session = opened->session;
    current_run_->folder = folder;
    current_run_->token_hash = sha256_hex(token.toStdString());
    set_button_face(true);
    _set_status(STATUS_STARTING, QString::fromLatin1(theme::AMBER));
    set_progress_running(true);

    auto reporter = std::make_shared<UiReporter>(gate_, current_run_->active);
    auto watcher = std::make_unique<JournalWatcher>(
        token.toStdString(), folder_path, current_run_->active, std::move(reporter),
        WatcherOptions{options_.endpoint, options_.timings, [] { return today_filename(); },
                       // the worker keeps the whole session, and so the folder's lock, until it ends
                       std::shared_ptr<DeliveryStore>(opened->session, opened->session->store.get())});
    try {
        current_run_->worker =
            OwnedThread("alembra-run", [watcher = std::move(watcher)](const std::stop_token&) { watcher->_run(); });
    } catch (const std::system_error& e) {
        _log(WORKER_NOT_STARTED + QString::fromLocal8Bit(e.what()), LogTag::red);
        _stop();
    }
}

void AgentApp::_stop() {
    ui_thread_.check();
    if (!current_run_) return;
    queue_counts_.forget(current_run_->folder); // its worker may still change it: read again when next shown
    current_run_.reset();                       // clears the run's flag and lets its worker go
    set_button_face(false);
    _set_status(STATUS_IDLE, QString::fromLatin1(theme::IDLE_DOT));
    set_progress_running(false);
    _log(STOPPED, LogTag::muted);
}

void AgentApp::show_queued(std::size_t length) {
    ui_thread_.check();
    if (current_run_) queue_counts_.set(current_run_->folder, current_run_->token_hash, length);
    queue_lbl_->setText(QUEUED_FORMAT.arg(length));
    queue_lbl_->setVisible(length > 0);
}

void AgentApp::take_reports() {
    ui_thread_.check();
    gate_->run_posted(*this);
}

void AgentApp::listening_began() {
    ui_thread_.check();
    set_progress_running(false);
}

void AgentApp::_log(const QString& message, LogTag tag) {
    ui_thread_.check();
    QTextCharFormat stamp_format;
    stamp_format.setForeground(theme::tag_colour(LogTag::muted));
    QTextCharFormat message_format;
    message_format.setForeground(theme::tag_colour(tag));
    const QTextBlockFormat line_format = log_line_format(log_area->font());

    // Plain text with a character format, never HTML: reagent and zone names come from outside.
    QTextCursor cursor(log_area->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock(); // the log is laid out once for the whole line
    cursor.setBlockFormat(line_format);
    cursor.insertText(QStringLiteral("[%1] ").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
                      stamp_format);
    cursor.insertText(theme::with_drawable_symbols(one_log_line(message), log_area->font()) + QLatin1Char('\n'),
                      message_format);
    cursor.endEditBlock();
    keep_newest_log_lines(*log_area->document());
    QScrollBar* bar = log_area->verticalScrollBar();
    bar->setValue(bar->maximum());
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
    btn->setText(running ? STOP_FACE : START_FACE);
    btn->setAccessibleName(running ? STOP_NAME : START_NAME);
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
    // A file another user made, or may change, could point the agent at their folder or send under their token.
    const FileOutcome own = check_own_file(options_.config_file);
    if (!own) _log(SETTINGS_NOT_OWN + QString::fromStdString(file_problem_text(own)), LogTag::red);
    const AgentSettings settings = own ? load_config(options_.config_file) : AgentSettings{};
    if (settings.token && !settings.token->empty()) {
        token_var->setText(QString::fromStdString(*settings.token));
        legacy_token_ = settings.token;
        make_file_private(options_.config_file); // a token in it: for the user's eyes alone, for as long as it is
    }
    if (settings.folder && !settings.folder->empty()) folder_var->setText(QString::fromStdString(*settings.folder));
    // The credential store wins over a token left in the file by an older version, unless the player has
    // started typing meanwhile.
    token_store_.read([this](const QString& token) {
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

// The folder's state may be large, or on a disk that hangs: it is read on a thread of its own, and the count shown
// when it comes. One read at a time; the latest folder asked for meanwhile is read next.
void AgentApp::start_counting_queue(const QString& folder) {
    auto count = [gate = gate_, sessions = std::shared_ptr<const FolderSessions>(sessions_),
                  folder](const std::stop_token& stop) {
        QueueCounts::ByToken counts = sessions->count_queued(path_from_utf8(folder.toStdString()));
        if (stop.stop_requested()) return; // the window is going away
        gate->post([folder, counts = std::move(counts)](AgentApp& app) mutable {
            app.queue_counted(folder, std::move(counts));
        });
    };
    try {
        queue_count_ = OwnedThread("alembra-queue", std::move(count));
    } catch (const std::system_error&) {
        queue_counts_.count_done(); // no count shown; typing again asks again
    }
}

void AgentApp::queue_counted(const QString& folder, QueueCounts::ByToken counts) {
    ui_thread_.check();
    queue_counts_.remember(folder, std::move(counts));
    if (const std::optional<QString> next = queue_counts_.count_done(); next && queue_counts_.ask(*next))
        start_counting_queue(*next);
    show_queue_of_fields();
}

void AgentApp::_save_config(const QString& token, const QString& folder) {
    if (options_.config_file.empty()) return;
    // Failures are not reported: not remembered, that's all. The file keeps a legacy token until the credential
    // store has confirmed that it holds the token, so that a missing store never loses it.
    saved_folder_ = folder.toStdString();
    save_config(options_.config_file, saved_folder_, legacy_token_);
    token_store_.write(token, [this] {
        if (legacy_token_ && save_config(options_.config_file, saved_folder_)) legacy_token_.reset();
    });
}

} // namespace alembra
