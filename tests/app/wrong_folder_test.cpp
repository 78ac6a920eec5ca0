// The wrong folder named: a folder with no day file of any date says so once per run, beside the wait for today's
// file, and names the folder below it that holds the day files.
#include "app/local_agent_gui.h"
#include "journal/today_filename.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "tools/local_service.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

using namespace alembra;

namespace {

const QString WAITING = QStringLiteral("In attesa di %1...").arg(QString::fromStdString(today_filename()));
const QString NO_DAY_FILES = QStringLiteral(
    "In questa cartella non c'è nessun file del diario: scegli quella in cui il gioco scrive i suoi file.");
const QString DAY_FILES_IN = QStringLiteral("I file del diario sono in «%1»: scegli quella come Cartella Log.");

QString native(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// The log's messages, without their times.
QStringList messages(const AgentApp& app) {
    QStringList shown;
    for (const QString& line : log_lines(app))
        shown << line.mid(11);
    return shown;
}

} // namespace

class WrongFolderTest : public QObject {
    Q_OBJECT

private slots:
    void theFolderIsNamedOncePerRun_data() {
        QTest::addColumn<QStringList>("files"); // made in the chosen folder
        QTest::addColumn<QString>("told");      // {below}: the folder named; empty: no line
        QTest::addColumn<bool>("typed");        // typed into the field key by key, not set as a chooser does
        QTest::newRow("no day file anywhere") << QStringList{"notes.txt"} << NO_DAY_FILES << false;
        QTest::newRow("day files one level down")
            << QStringList{"settings.ini", "Logs/2026_12_14_journal.txt"} << DAY_FILES_IN << false;
        QTest::newRow("typed, day files two levels down")
            << QStringList{"Game/Logs/2026_12_14_journal.txt"} << DAY_FILES_IN << true;
        QTest::newRow("only older days' files") << QStringList{"2026_12_14_journal.txt"} << QString() << false;
    }
    void theFolderIsNamedOncePerRun() {
        QFETCH(QStringList, files);
        QFETCH(QString, told);
        QFETCH(bool, typed);
        LocalService service;
        TempDir settings, journal;
        QString below;
        for (const QString& file : files) {
            const std::filesystem::path path = journal / file.toStdString();
            std::filesystem::create_directories(path.parent_path());
            journal.append(file.toStdString(), "");
            if (file.contains(QLatin1Char('/')) && file.endsWith(QStringLiteral("_journal.txt")))
                below = native(path.parent_path());
        }
        const QString expected = told.contains(QStringLiteral("%1")) ? told.arg(below) : told;
        Window w(service, settings);
        w.fill(LocalService::TOKEN, typed ? QString() : native(journal.path()));
        if (typed) QTest::keyClicks(w.app->widgets().folder_var, native(journal.path()));
        w.press();
        QVERIFY(w.app->running());

        QTRY_VERIFY(messages(*w.app).count(WAITING) >= 3); // the wait goes on, as before
        const QStringList shown = messages(*w.app);
        if (expected.isEmpty()) {
            QCOMPARE(shown.filter(QStringLiteral("file del diario")).size(), 0);
            return;
        }
        QCOMPARE(shown.count(expected), 1);
        QCOMPARE(shown.at(shown.indexOf(WAITING) + 1), expected); // beside the first waiting line

        w.press(); // a new run says it again, once
        w.press();
        QTRY_VERIFY(messages(*w.app).count(WAITING) >= 5);
        QCOMPARE(messages(*w.app).count(expected), 2);
    }
};

QTEST_MAIN(WrongFolderTest)
#include "wrong_folder_test.moc"
