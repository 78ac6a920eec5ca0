// The token in a real credential store. Run by with-credential-store.sh: the "keyring" functions under their own
// D-Bus session and gnome-keyring, noStoreRemembersNothing with no D-Bus session at all, each under a fresh HOME.
#include "app/agent_config.h"
#include "collect/curl_handle.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "tools/local_service.h"

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <memory>

using namespace alembra;

namespace {

// Each test has its own entry name, so each starts with an empty store.
struct Window {
    // Two windows built in one test function over one TempDir get the same entry and the same
    // settings file, so the second finds what the first left.
    Window(const LocalService& service, const TempDir& dir) {
        const QString entry = QStringLiteral("Alembra Agent test ") + QTest::currentTestFunction();
        AgentOptions options;
        options.endpoint = {service.url(), test_ca_pem()};
        options.config_file = dir / "agent_config.json";
        options.keychain_service = entry;
        app = std::make_unique<AgentApp>(root, std::move(options));
    }
    // Starts a run with the fields as they are, and waits until the token has reached the store.
    void start_and_settle() const {
        press_and_settle(*app);
        QVERIFY(app->running());
        // The save goes on after the press returns, so this polls with the event loop running; the
        // tests compare the settings file right afterwards and need the write to be over.
        QTRY_VERIFY(!app->settings_being_written());
    }
    // Declared before app, so it is destroyed after it: the app is built on this widget.
    QWidget root;
    std::unique_ptr<AgentApp> app;
};

// Reads each file whole, hidden and system ones included, and stops at the first that holds the
// bytes. A file that cannot be opened counts as not holding them.
bool file_under_holds(const QString& folder, const QByteArray& text) {
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
    }
    return false;
}

} // namespace

// Every test closes a first window and opens a second over the same folder and entry, so what the
// second shows was carried over by the settings file or by the store.
class CredentialStoreTest : public QObject {
    Q_OBJECT

private slots:
    void startSavesTheTokenAndTheNextWindowFillsIt() {
        LocalService service;
        TempDir dir;
        {
            Window first(service, dir);
            QTest::qWait(300); // the store has nothing yet
            QVERIFY(first.app->widgets().token_var->text().isEmpty());
            QVERIFY(first.app->widgets().folder_var->text().isEmpty());
            first.app->widgets().token_var->setText(LocalService::TOKEN);
            first.app->widgets().folder_var->setText(QString::fromStdString(dir.path().string()));
            first.start_and_settle();
        }
        // Compared as a whole, so a token key of any value would fail here, not just this token.
        QCOMPARE(QString::fromStdString(dir.read("agent_config.json")),
                 QStringLiteral(R"({"folder": "%1"})").arg(QString::fromStdString(dir.path().string())));
        QVERIFY(!file_under_holds(QString::fromStdString(dir.path().string()), LocalService::TOKEN));

        Window second(service, dir);
        // The folder comes from the file and is there once the window is built; the token comes
        // from the store later, so the next line polls for it.
        QCOMPARE(second.app->widgets().folder_var->text(), QString::fromStdString(dir.path().string()));
        QTRY_COMPARE(second.app->widgets().token_var->text(), QString::fromLatin1(LocalService::TOKEN));
    }

    void legacyTokenInTheFileMovesIntoTheStore() {
        LocalService service;
        TempDir dir;
        const std::string folder = dir.path().string();
        dir.append("agent_config.json", R"({"folder": ")" + folder + R"(", "token": "legacy-token-77"})");
        {
            Window first(service, dir);
            // No wait before this check: the token was read from the file while the window was
            // built.
            QCOMPARE(first.app->widgets().token_var->text(), QStringLiteral("legacy-token-77"));
            QTest::qWait(300); // the empty store leaves it there
            QCOMPARE(first.app->widgets().token_var->text(), QStringLiteral("legacy-token-77"));
            first.start_and_settle();
        }
        // The key has gone from the file, so the second window can only get the token from the
        // store.
        QCOMPARE(dir.read("agent_config.json"), R"({"folder": ")" + folder + R"("})");
        Window second(service, dir);
        QTRY_COMPARE(second.app->widgets().token_var->text(), QStringLiteral("legacy-token-77"));
    }

    void typedTokenIsNotOverwrittenByTheStore() {
        LocalService service;
        TempDir dir;
        {
            Window first(service, dir);
            first.app->widgets().token_var->setText(QStringLiteral("stored-token"));
            first.app->widgets().folder_var->setText(QString::fromStdString(dir.path().string()));
            first.start_and_settle();
        }
        Window second(service, dir);
        // Key events reach the field as a player's typing does, unlike setText, which emits no
        // textEdited.
        QTest::keyClicks(second.app->widgets().token_var, QStringLiteral("typed")); // before the store answers
        // Leaves the store time to answer; without the wait the next check would pass before
        // anything could overwrite the field.
        QTest::qWait(500);
        QCOMPARE(second.app->widgets().token_var->text(), QStringLiteral("typed"));
    }

    void noStoreKeepsTheLegacyTokenInTheFile() {
        LocalService service;
        TempDir dir;
        const std::string folder = dir.path().string();
        // The old folder and the reversed key order show that the file is written anew: it must
        // end with the new folder first and the token still there.
        dir.append("agent_config.json", R"({"token": "legacy-token-77", "folder": "/old"})");
        {
            Window first(service, dir);
            QCOMPARE(first.app->widgets().token_var->text(), QStringLiteral("legacy-token-77"));
            first.app->widgets().folder_var->setText(QString::fromStdString(folder));
            first.start_and_settle(); // the store fails to take it over
        }
        QCOMPARE(dir.read("agent_config.json"), R"({"folder": ")" + folder + R"(", "token": "legacy-token-77"})");
        Window second(service, dir);
        QCOMPARE(second.app->widgets().token_var->text(), QStringLiteral("legacy-token-77"));
    }

    void noStoreRemembersNothing() {
        LocalService service;
        TempDir dir;
        {
            Window first(service, dir);
            first.app->widgets().token_var->setText(LocalService::TOKEN);
            first.app->widgets().folder_var->setText(QString::fromStdString(dir.path().string()));
            first.start_and_settle(); // the start goes on without a store
            QTRY_COMPARE(first.app->widgets().status_lbl->text(), QStringLiteral("In ascolto..."));
        }
        // Lets a late write reach the disk before the search, which covers the home folder too in
        // case the token was put down there in plain text.
        QTest::qWait(200);
        QVERIFY(!file_under_holds(QDir::homePath(), LocalService::TOKEN));
        QVERIFY(!file_under_holds(QString::fromStdString(dir.path().string()), LocalService::TOKEN));
        Window second(service, dir);
        QTest::qWait(500);
        QVERIFY(second.app->widgets().token_var->text().isEmpty());
        // The folder is still remembered without a store; only the token is lost.
        QCOMPARE(second.app->widgets().folder_var->text(), QString::fromStdString(dir.path().string()));
    }
};

int main(int argc, char** argv) {
    return qt_test_main<CredentialStoreTest>(argc, argv);
}

#include "credential_store_test.moc"
