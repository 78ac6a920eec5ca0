#include "app/agent_config.h"
#include "app/remembered_login.h"
#include "support/temp_dir.h"

#include <QtTest>

#include <filesystem>
#include <fstream>

using namespace alembra;

namespace {

void write_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

// Runs with no credential store reachable: every store job fails, as on a desktop without one.
class RememberedLoginTest : public QObject {
    Q_OBJECT
private slots:
    void theFileGivesTheFolderAndAnOlderVersionsToken() {
        TempDir dir;
        const auto file = dir / "agent_config.json";
        write_file(file, R"({"folder": "/giochi/JournalLogs", "token": "vecchio"})");
#ifndef _WIN32
        std::filesystem::permissions(file, std::filesystem::perms(0644));
#endif
        RememberedLogin login(file, QStringLiteral("Alembra Agent test"));
        const RememberedLogin::FromFile read = login.read_file();
        QCOMPARE(read.folder, std::optional<std::string>("/giochi/JournalLogs"));
        QCOMPARE(read.token, std::optional<std::string>("vecchio"));
        QCOMPARE(read.not_own, std::string());
#ifndef _WIN32
        // A token in it: for the user's eyes alone.
        QCOMPARE(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    }

    // Without a store to hold it, the older version's token stays in the file; the folder is the one just started.
    void aSaveKeepsTheTokenInTheFileUntilTheStoreHoldsIt() {
        TempDir dir;
        const auto file = dir / "agent_config.json";
        write_file(file, R"({"folder": "/prima", "token": "vecchio"})");
        RememberedLogin login(file, QStringLiteral("Alembra Agent test"));
        login.read_file();
        login.save(QStringLiteral("vecchio"), QStringLiteral("/dopo"));
        QTRY_VERIFY_WITH_TIMEOUT(!login.writing(), 10000);
        const AgentSettings saved = load_config(file);
        QCOMPARE(saved.folder, std::optional<std::string>("/dopo"));
        QCOMPARE(saved.token, std::optional<std::string>("vecchio"));
    }

#ifndef _WIN32
    // A file others may change could point the agent at their folder or send under their token: not used.
    void aFileOthersMayWriteIsNotUsed() {
        TempDir dir;
        const auto file = dir / "agent_config.json";
        write_file(file, R"({"folder": "/altrui", "token": "altrui"})");
        std::filesystem::permissions(file, std::filesystem::perms(0666));
        RememberedLogin login(file, QStringLiteral("Alembra Agent test"));
        const RememberedLogin::FromFile read = login.read_file();
        QVERIFY(!read.not_own.empty());
        QVERIFY(!read.folder);
        QVERIFY(!read.token);
    }
#endif

    void withoutASettingsFileNothingIsReadOrWritten() {
        TempDir dir;
        RememberedLogin login({}, QStringLiteral("Alembra Agent test"));
        const RememberedLogin::FromFile read = login.read_file();
        QVERIFY(!read.folder && !read.token && read.not_own.empty());
        login.save(QStringLiteral("token"), QStringLiteral("/cartella"));
        QVERIFY(!login.writing());
        QVERIFY(std::filesystem::is_empty(dir.path()));
    }
};

QTEST_MAIN(RememberedLoginTest)
#include "remembered_login_test.moc"
