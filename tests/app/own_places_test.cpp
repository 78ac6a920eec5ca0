// What the window refuses to trust: a lock, a state or a settings file another user made or may change. The user
// nobody plays the other user when the tests run as root; without root, those rows are skipped.
#include "app/local_agent_gui.h"
#include "delivery/state_recovery.h"
#include "platform/file_identity.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "tools/local_service.h"

#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace alembra;

namespace fs = std::filesystem;

namespace {

constexpr uid_t NOBODY = 65534;

// Made another user's (the user nobody's: the caller needs root), or open for every user to write.
void make_anothers(const fs::path& path, bool as_nobody) {
    if (as_nobody)
        QVERIFY(::lchown(path.c_str(), NOBODY, NOBODY) == 0);
    else
        fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
}

QString quoted(const fs::path& path) {
    return QStringLiteral("«%1»").arg(QString::fromStdString(path.string()));
}

QString why_not(const fs::path& path, bool anothers) {
    return anothers ? quoted(path) + QStringLiteral(" è di un altro utente")
                    : QStringLiteral("altri utenti possono modificare ") + quoted(path);
}

bool log_has(const AgentApp& app, const QString& message) {
    for (const QString& line : log_lines(app))
        if (line.mid(11) == message) return true;
    return false;
}

} // namespace

class OwnPlacesTest : public QObject {
    Q_OBJECT

private slots:
    // The folder's lock file, beside its state, that is another user's or a link: the start is refused, saying
    // why, instead of going on without a lock (two agents on one folder would send every gathering twice).
    void aLockThatCannotBeTakenRefusesTheStart_data() {
        QTest::addColumn<bool>("as_nobody"); // else a link
        QTest::newRow("lock file of another user") << true;
        QTest::newRow("a link in the lock file's place") << false;
    }
    void aLockThatCannotBeTakenRefusesTheStart() {
        QFETCH(bool, as_nobody);
        if (as_nobody && ::geteuid() != 0) QSKIP("needs root, to make a file as the user nobody");
        LocalService service;
        TempDir dir, journal, elsewhere;
        const FileResult<PathInfo> journal_folder = examine_path(journal.path());
        QVERIFY(journal_folder.ok);
        fs::path planted = state_file_of_folder(dir.path(), journal_folder.value.identity);
        planted += ".lock";
        if (as_nobody) {
            std::ofstream(planted) << "";
            make_anothers(planted, true);
        } else {
            fs::create_symlink(elsewhere / "lock", planted);
        }
        Window w(service, dir);
        w.fill(LocalService::TOKEN, QString::fromStdString(journal.path().string()));
        w.press();
        QVERIFY(!w.app->running());
        QVERIFY(!visible_dialog());
        QCOMPARE(last_log_line(*w.app).mid(11),
                 QStringLiteral("Avvio annullato, impossibile riservare la cartella a questo agent: ") +
                     (as_nobody ? why_not(planted, true) : quoted(planted) + QStringLiteral(" è un collegamento")));
        QVERIFY(!fs::exists(dir / "agent_config.json")); // not an accepted start
        QVERIFY(fs::is_empty(elsewhere.path()));
    }

    // The user's data folder, or a state file in it, that another user made or may change: not used, and the run
    // does not start; what is there stays as it was.
    void aStateThatIsNotTheUsersOwnIsNotUsed_data() {
        QTest::addColumn<bool>("folder_planted"); // else the state file
        QTest::addColumn<bool>("as_nobody");
        QTest::newRow("data folder of another user") << true << true;
        QTest::newRow("state file of another user") << false << true;
        QTest::newRow("state file others may write") << false << false;
    }
    void aStateThatIsNotTheUsersOwnIsNotUsed() {
        QFETCH(bool, folder_planted);
        QFETCH(bool, as_nobody);
        if (as_nobody && ::geteuid() != 0) QSKIP("needs root, to make files as the user nobody");
        LocalService service;
        TempDir dir, journal;
        const fs::path data = dir / "Alembra Agent";
        fs::create_directory(data);
        const FileResult<PathInfo> journal_folder = examine_path(journal.path());
        QVERIFY(journal_folder.ok);
        const fs::path state_file = state_file_of_folder(data, journal_folder.value.identity);
        const std::string planted = "{\"type\": \"state\"}\nnot what this program wrote\n";
        std::ofstream(state_file) << planted;
        fs::permissions(state_file, fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(data, folder_planted ? fs::perms::all : fs::perms::owner_all);
        const fs::path refused = folder_planted ? data : state_file;
        make_anothers(refused, as_nobody);

        Window w(service, dir, [&](AgentOptions& options) { options.state_folder = data; });
        w.fill(LocalService::TOKEN, QString::fromStdString(journal.path().string()));
        w.press();
        QVERIFY(!w.app->running());
        QCOMPARE(last_log_line(*w.app).mid(11),
                 QStringLiteral("Avvio annullato, i dati dell'agent non sono al sicuro: ") +
                     why_not(refused, as_nobody));
        std::ifstream in(state_file);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), planted); // neither read nor moved aside
        QCOMPARE(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
    }

    // A settings file another user made, or may change, could point the agent at their folder and their token:
    // ignored, and said so in the log when the window is built.
    void settingsThatAreNotThePlayersAreIgnored_data() {
        QTest::addColumn<bool>("as_nobody");
        QTest::newRow("of another user") << true;
        QTest::newRow("others may write") << false;
    }
    void settingsThatAreNotThePlayersAreIgnored() {
        QFETCH(bool, as_nobody);
        if (as_nobody && ::geteuid() != 0) QSKIP("needs root, to make a file as the user nobody");
        LocalService service;
        TempDir dir, journal;
        const fs::path settings = dir / "agent_config.json";
        std::ofstream(settings) << "{\"folder\": \"" << journal.path().string() << "\", \"token\": \"theirs\"}";
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
        make_anothers(settings, as_nobody);
        Window w(service, dir);
        QVERIFY(w.app->widgets().token_var->text().isEmpty());
        QVERIFY(w.app->widgets().folder_var->text().isEmpty());
        QVERIFY(log_has(*w.app, QStringLiteral("Impostazioni non usate: ") + why_not(settings, as_nobody)));
    }

    // A token left in the settings by an older version is for the player's eyes alone for as long as it is there.
    void aSettingsFileWithATokenIsMadePrivate() {
        LocalService service;
        TempDir dir, journal;
        const fs::path settings = dir / "agent_config.json";
        std::ofstream(settings) << "{\"folder\": \"" << journal.path().string() << "\", \"token\": \"tok\"}";
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
        Window w(service, dir);
        QCOMPARE(w.app->widgets().token_var->text(), QStringLiteral("tok"));
        QCOMPARE(fs::status(settings).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        QCOMPARE(log_lines(*w.app).size(), 0);
    }
};

QTEST_MAIN(OwnPlacesTest)
#include "own_places_test.moc"
