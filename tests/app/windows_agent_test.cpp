// The agent's window on Windows (under Wine: its windows platform plug-in on an X display), its settings file beside
// the program and its token in Windows' Credential Manager (Wine's), each read back the way the next start does.
#include "app/agent_config.h"
#include "app/italian.h"
#include "app/local_agent_gui.h"
#include "app/settings_location.h"
#include "app/theme.h"
#include "collect/curl_handle.h"
#include "delivery/state_recovery.h"
#include "journal/today_filename.h"
#include "platform/file_identity.h"
#include "platform/folder_lock.h"
#include "support/temp_dir.h"
#include "tools/local_service.h"

#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

// windows.h first, in a block of its own: wincred.h needs its types.
#include <windows.h>

#include <wincred.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace alembra;

namespace {

namespace fs = std::filesystem;

// Lets the event loop run until condition holds; false when it still does not after the deadline.
bool settle(const std::function<bool()>& condition, int deadline_ms = 15000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > deadline_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Lets the event loop run for a while, for things that must not happen.
void pump(int ms) {
    settle([] { return false; }, ms);
}

// What Credential Manager holds under a generic credential's name, as the text QtKeychain gave it.
std::optional<QString> credential(const QString& name) {
    PCREDENTIALW found = nullptr;
    if (!CredReadW(reinterpret_cast<LPCWSTR>(name.utf16()), CRED_TYPE_GENERIC, 0, &found)) return std::nullopt;
    const QByteArray blob(reinterpret_cast<const char*>(found->CredentialBlob),
                          static_cast<qsizetype>(found->CredentialBlobSize));
    CredFree(found);
    return QString::fromUtf8(blob);
}

void forget_credential(const QString& name) {
    CredDeleteW(reinterpret_cast<LPCWSTR>(name.utf16()), CRED_TYPE_GENERIC, 0);
}

const QString BARE_NAME = QStringLiteral("api-token"); // where versions before 0.1 stored the token on Windows

QString own_name(const QString& service) {
    return service + QStringLiteral("/api-token");
}

struct Window {
    Window(const LocalService& service, const fs::path& config_file, const QString& store_service) {
        AgentOptions options;
        options.endpoint = {service.url(), test_ca_pem()};
        options.timings.idle_poll = std::chrono::milliseconds(20);
        options.timings.missing_step = std::chrono::milliseconds(20);
        options.config_file = config_file;
        options.keychain_service = store_service;
        app = std::make_unique<AgentApp>(root, std::move(options));
        states_folder = config_file.parent_path(); // beside the settings, where the folders' locks lie too
    }
    // Whether the folder's lock, beside its state, is free.
    bool folder_free(const QString& folder) const {
        const FileResult<PathInfo> examined = examine_path(fs::path(folder.toStdWString()));
        if (!examined) return false;
        fs::path lock_file = state_file_of_folder(states_folder, examined.value.identity);
        lock_file += ".lock";
        return FolderLock().acquire(lock_file).outcome == FolderLock::acquired;
    }
    // Starts a run with the fields as they are and waits until the token has reached the store. A window closed
    // just before on the same folder leaves it taken until its worker has noticed the end of its run.
    // The token counts as typed by the player, so that the store's answer to the window's first read, which may
    // come while the folder is awaited, does not fill in the one stored before.
    // A start refused with a dialog would wait for the player for ever: any dialog is closed and its text told, and
    // the refusal of a folder the last window's worker still held (it ends at its next look, which a loaded machine
    // can delay past the free lock seen here) is pressed again, a few times, each told.
    void start_and_settle() const {
        const QString token = app->widgets().token_var->text();
        const QString folder = app->widgets().folder_var->text();
        started_in = fs::path(folder.toStdWString());
        emit app->widgets().token_var->textEdited(token);
        for (int attempt = 1;; ++attempt) {
            ASSERT_TRUE(settle([&] { return folder_free(folder); }));
            app->widgets().token_var->setText(token);
            QString dialog_text;
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    dialog_text = box->text();
                    box->reject();
                }
            });
            closer.start(50);
            app->widgets().btn->click();
            // The folder is looked at off the UI thread; a refusal's dialog shows as its answer is taken.
            ASSERT_TRUE(settle([this] { return !app->start_pending(); }));
            closer.stop();
            if (dialog_text.isEmpty()) break;
            ASSERT_EQ(dialog_text, QStringLiteral("Un altro agent sta già seguendo questa cartella."));
            ASSERT_LT(attempt, 5) << "the folder stayed taken";
            std::printf("the folder was still taken by the last window's run; pressing again (%d of 5)\n", attempt + 1);
        }
        ASSERT_TRUE(app->running());
        ASSERT_TRUE(settle([this] { return !app->settings_being_written(); }));
    }
    // The window goes as the player closes it; then its run's worker, which ends by itself at its next look, is
    // waited for here (its lock is free once it has), so that it writes nothing more into the test's folder while
    // that is removed: under Wine a state file being rewritten there kept the removal going for ever.
    ~Window() {
        app.reset();
        if (!started_in.empty()) settle([this] { return folder_free(QString::fromStdWString(started_in.wstring())); });
    }
    QWidget root;
    std::unique_ptr<AgentApp> app;
    mutable fs::path started_in;
    fs::path states_folder;
};

QString native(const fs::path& path) {
    return QString::fromStdWString(path.wstring());
}

// Each test has its own credential name, so that each starts from an empty store whatever ran before in the prefix.
class CredentialStore : public testing::Test {
protected:
    void SetUp() override {
        store_service = QStringLiteral("Alembra Agent test ") +
                        QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name());
        forget_credential(own_name(store_service));
    }
    void TearDown() override { forget_credential(own_name(store_service)); }

    LocalService service;
    TempDir dir;
    QString store_service;
};

TEST_F(CredentialStore, StartStoresTheTokenUnderTheProgramsNameAndTheNextStartReadsIt) {
    {
        Window first(service, dir / CONFIG_FILE, store_service);
        EXPECT_TRUE(first.app->widgets().token_var->text().isEmpty());
        first.app->widgets().token_var->setText(QString::fromLatin1(LocalService::TOKEN));
        first.app->widgets().folder_var->setText(native(dir.path()));
        first.start_and_settle();
    }
    EXPECT_EQ(credential(own_name(store_service)), QString::fromLatin1(LocalService::TOKEN));
    EXPECT_NE(credential(BARE_NAME), QString::fromLatin1(LocalService::TOKEN));
    EXPECT_EQ(dir.read(CONFIG_FILE).find(LocalService::TOKEN), std::string::npos) << dir.read(CONFIG_FILE);

    Window second(service, dir / CONFIG_FILE, store_service);
    EXPECT_EQ(second.app->widgets().folder_var->text(), native(dir.path()));
    EXPECT_TRUE(settle([&] { return second.app->widgets().token_var->text() == QLatin1String(LocalService::TOKEN); }));
}

TEST_F(CredentialStore, ANewTokenReplacesTheStoredOne) {
    for (const char* token : {"first-token-1", "second-token-2"}) {
        Window window(service, dir / CONFIG_FILE, store_service);
        window.app->widgets().token_var->setText(QString::fromLatin1(token));
        window.app->widgets().folder_var->setText(native(dir.path()));
        window.start_and_settle();
    }
    EXPECT_EQ(credential(own_name(store_service)), QStringLiteral("second-token-2"));
    Window next(service, dir / CONFIG_FILE, store_service);
    EXPECT_TRUE(settle([&] { return next.app->widgets().token_var->text() == QLatin1String("second-token-2"); }));
}

TEST_F(CredentialStore, TheBareEntryOfEarlierVersionsMovesUnderTheProgramsNameAndIsDeleted) {
    // Written as those versions did: QtKeychain's Windows backend ignores the service and names it by the key.
    auto* job = new QKeychain::WritePasswordJob(store_service);
    job->setKey(BARE_NAME);
    job->setTextData(QStringLiteral("bare-token-5"));
    bool written = false;
    QObject::connect(job, &QKeychain::Job::finished, [&] { written = job->error() == QKeychain::NoError; });
    job->start();
    ASSERT_TRUE(settle([&] { return written; }));
    ASSERT_EQ(credential(BARE_NAME), QStringLiteral("bare-token-5"));

    {
        Window first(service, dir / CONFIG_FILE, store_service);
        EXPECT_TRUE(settle([&] { return first.app->widgets().token_var->text() == QLatin1String("bare-token-5"); }));
        EXPECT_TRUE(settle([&] { return !first.app->settings_being_written(); }));
    }
    EXPECT_EQ(credential(own_name(store_service)), QStringLiteral("bare-token-5"));
    EXPECT_EQ(credential(BARE_NAME), std::nullopt);
    Window second(service, dir / CONFIG_FILE, store_service);
    EXPECT_TRUE(settle([&] { return second.app->widgets().token_var->text() == QLatin1String("bare-token-5"); }));
    forget_credential(BARE_NAME);
}

TEST_F(CredentialStore, ALegacyTokenInTheSettingsFileMovesIntoTheStore) {
    const std::string folder = QDir::toNativeSeparators(native(dir.path())).toStdString();
    dir.append(CONFIG_FILE, nlohmann::json{{"folder", folder}, {"token", "legacy-token-77"}}.dump());
    {
        Window first(service, dir / CONFIG_FILE, store_service);
        EXPECT_EQ(first.app->widgets().token_var->text(), QStringLiteral("legacy-token-77"));
        pump(300); // the empty store leaves it there
        EXPECT_EQ(first.app->widgets().token_var->text(), QStringLiteral("legacy-token-77"));
        first.start_and_settle();
    }
    EXPECT_EQ(dir.read(CONFIG_FILE).find("legacy-token-77"), std::string::npos) << dir.read(CONFIG_FILE);
    EXPECT_EQ(credential(own_name(store_service)), QStringLiteral("legacy-token-77"));
    Window second(service, dir / CONFIG_FILE, store_service);
    EXPECT_TRUE(settle([&] { return second.app->widgets().token_var->text() == QLatin1String("legacy-token-77"); }));
}

// The program's settings file is the one beside the running executable, whatever the folder's name holds. No emoji
// in the name here: drawn in the field under Wine, Qt's font fallback reaches the Linux host's Noto Color Emoji and
// crashes in Qt's Windows font engine (Wine only; the file core's tests cover emoji paths under Wine).
TEST(SettingsFile, LiesBesideTheProgramAndKeepsAFolderWithAccents) {
    wchar_t module[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
    const fs::path settings = settings_file_of_program("ignored");
    EXPECT_EQ(settings, fs::path(module).parent_path() / CONFIG_FILE);

    LocalService service;
    TempDir dir;
    const fs::path journal = dir.path() / fs::path(u8"Diario ò Ωμέγα");
    fs::create_directory(journal);
    fs::remove(settings);
    {
        Window first(service, settings, QStringLiteral("Alembra Agent test settings"));
        first.app->widgets().token_var->setText(QString::fromLatin1(LocalService::TOKEN));
        first.app->widgets().folder_var->setText(native(journal));
        first.start_and_settle();
        EXPECT_TRUE(settle([&] { return first.app->widgets().status_lbl->text() == QStringLiteral("In ascolto..."); }));
    }
    EXPECT_TRUE(fs::is_regular_file(settings));
    Window second(service, settings, QStringLiteral("Alembra Agent test settings"));
    EXPECT_EQ(second.app->widgets().folder_var->text(), native(journal));
    fs::remove(settings);
    for (const fs::directory_entry& entry : fs::directory_iterator(settings.parent_path())) // the delivery state
        if (entry.path().filename().string().starts_with("agent_state")) fs::remove(entry.path());
    forget_credential(own_name(QStringLiteral("Alembra Agent test settings")));
}

// Where no font has the emoji of the title and the two field buttons (Wine's fonts; Windows 10 and 11 ship Segoe UI
// Emoji), the buttons show drawings instead of empty faces and the title, only the name, stays one line tall.
TEST(Window, SymbolsThatNoFontDrawsAreDrawnOrLeftOut) {
    LocalService service;
    TempDir dir;
    Window window(service, dir / CONFIG_FILE, QStringLiteral("Alembra Agent test symbols"));
    window.root.show();
    struct Case {
        QPushButton* button;
        char32_t emoji;
    } const cases[] = {{window.app->widgets().token_reveal, U'👁'}, {window.app->widgets().folder_browse, U'📁'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->accessibleName().toStdString());
        if (theme::font_draws(c.button->font(), c.emoji)) {
            EXPECT_EQ(c.button->text().toUcs4().value(0), c.emoji);
        } else {
            EXPECT_TRUE(c.button->text().isEmpty());
            EXPECT_FALSE(c.button->icon().isNull());
            EXPECT_FALSE(c.button->icon().pixmap(16, 16).isNull());
        }
    }
    QLabel* title = nullptr;
    for (QLabel* label : window.root.findChildren<QLabel*>())
        if (label->accessibleName().contains(QStringLiteral("Alembra Agent"))) title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_LE(title->sizeHint().height(), 2 * QFontMetrics(theme::ui_font(13, true)).height());
    if (!theme::font_draws(theme::emoji_font(9), U'⚗')) {
        EXPECT_EQ(title->text(), QStringLiteral("Alembra Agent"));
    }
}

bool italian_loaded = false;

// Qt's Italian texts, Debian's qtbase_it.qm for Qt 6 (the kit has none), in "translations" beside the program as
// the ZIP has them: the 6.8 dialogs still find their words in it.
TEST(Italian, QtsOwnDialogsReadItalian) {
    ASSERT_TRUE(italian_loaded);
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annulla"));
    QFileDialog chooser; // Qt's own chooser, as where no native one is at hand
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::Directory);
    auto* box = chooser.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annulla"));
    EXPECT_EQ(box->button(QDialogButtonBox::Open)->text(), QStringLiteral("S&cegli"));
}

// Colour of a log line's message.
QString message_colour(const AgentApp& app, int line) {
    const QTextBlock block = app.widgets().log_area->document()->findBlockByNumber(line);
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + 12); // inside the message, after "[HH:MM:SS] "
    return cursor.charFormat().foreground().color().name();
}

TEST(Window, AGatheringWrittenToTodaysJournalIsStoredOnceAndShownGreen) {
    LocalService service;
    TempDir dir;
    Window window(service, dir / CONFIG_FILE, QStringLiteral("Alembra Agent test window"));
    window.root.show();
    window.app->widgets().token_var->setText(QString::fromLatin1(LocalService::TOKEN));
    window.app->widgets().folder_var->setText(native(dir.path()));
    window.start_and_settle();
    ASSERT_TRUE(settle([&] { return window.app->widgets().status_lbl->text() == QStringLiteral("In ascolto..."); }));
    dir.append(today_filename(), "[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba Lucente\r\n");

    int line = -1;
    ASSERT_TRUE(settle([&] {
        const QStringList lines = window.app->widgets().log_area->toPlainText().split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QStringLiteral("+3× Erba Lucente"))) line = i;
        return line >= 0;
    })) << window.app->widgets().log_area->toPlainText().toStdString();
    EXPECT_EQ(message_colour(*window.app, line), QString::fromLatin1(theme::GREEN));
    const QString shown = window.app->widgets().log_area->document()->findBlockByNumber(line).text();
    const char32_t record = theme::font_draws(window.app->widgets().log_area->font(), U'⏺') ? U'⏺' : U'●';
    EXPECT_EQ(shown.mid(11).toUcs4().value(0), record) << shown.toStdString(); // after "[HH:MM:SS] "
    const auto received = service.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["reagent"], "Erba Lucente");
    EXPECT_EQ(received[0]["quantity"], 3);
    forget_credential(own_name(QStringLiteral("Alembra Agent test window")));
}

} // namespace

int main(int argc, char** argv) {
    CurlGlobal curl;
    QApplication app(argc, argv);
    italian_loaded = speak_italian(app);
    theme::apply(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
