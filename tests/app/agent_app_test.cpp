/*
 * Drives the agent's window from the outside, with a local service to answer it and temporary
 * folders for its journal and settings. Each test fills the fields, presses the one start and stop
 * button, and reads the outcome from the labels, the log, the settings file or what the service
 * received. A worker thread reports back to the window's thread, so its effects are awaited with
 * the QTRY_ macros, which let events run, while what a press does by itself is compared directly
 * afterwards. The folders and the service are declared before the window that uses them, so the
 * window is destroyed first.
 */
#include "app/agent_config.h"
#include "collect/curl_handle.h"
#include "delivery/delivery_store.h"
#include "delivery/sha256.h"
#include "delivery/state_recovery.h"
#include "journal/today_filename.h"
#include "platform/file_identity.h"
#include "platform/folder_lock.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "tools/local_service.h"

#include "app/busy_bar.h"
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace alembra;

namespace {

const QString START_FACE = QStringLiteral("▶  Avvia Agent");
const QString STOP_FACE = QStringLiteral("⏹  Ferma Agent");
// Taken once, before the tests run, so that the lines written and the log line expected name the
// same day file.
const QString TODAY = QString::fromStdString(today_filename());

// One journal line as the game writes it, ended by its line break so that it counts as complete.
// The stamp is fixed and has the month first: 12/15/2026 10:04 is the moment stored elsewhere in
// this file as 2026-12-15T10:04:00. The day file's name comes from TODAY, not from this stamp.
std::string gathering(int quantity, const std::string& reagent) {
    return "[12/15/2026 10:04]  Sistema: Hai raccolto : " + std::to_string(quantity) + " " + reagent + "\n";
}

// How many of this process's threads carry this name, as the system shows it to a debugger; -1 where it cannot be
// read here.
int threads_named(const std::string& name) {
#ifdef __linux__
    // Linux lists a process's threads as folders under /proc/self/task, each with its name in the
    // file comm. getline drops the line break, so the comparison is exact. A thread that ends
    // during the walk leaves a file that cannot be read, and is not counted.
    int named = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string shown;
        if (std::getline(comm, shown) && shown == name) ++named;
    }
    return named;
#else
    (void)name;
    return -1;
#endif
}

} // namespace

class AgentAppTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row. In each row just one field is wrong, so the message expected can only come from that
    // field.
    void startRefusesBadInput_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("folder"); // "dir", "file", or a literal path
        QTest::addColumn<QString>("message");
        const QString token_missing =
            QStringLiteral("Inserisci il tuo API Token.\n\nTrovalo su:\n%1 → Importa & Agent → Il tuo API Token")
                .arg(QString::fromUtf8(SERVER_URL.data(), SERVER_URL.size()));
        const QString folder_invalid = QStringLiteral("Seleziona una cartella log valida.");
        QTest::newRow("token of spaces") << "   "
                                         << "dir" << token_missing;
        QTest::newRow("empty token") << ""
                                     << "dir" << token_missing;
        QTest::newRow("folder names a file") << "tok"
                                             << "file" << folder_invalid;
        QTest::newRow("folder missing") << "tok"
                                        << "/no/such/folder" << folder_invalid;
        QTest::newRow("folder of spaces") << "tok"
                                          << "  " << folder_invalid;
        // The bad characters of this and the following rows stand inside the token, not at its
        // ends, because a start trims spaces around the token and would hide them there.
        QTest::newRow("token with a line break") << "to\nk"
                                                 << "dir"
                                                 << "Il token contiene caratteri non validi.";
        QTest::newRow("token with a tab") << "to\tk"
                                          << "dir"
                                          << "Il token contiene caratteri non validi.";
        QTest::newRow("token with an accented letter") << QStringLiteral("tòk") << "dir"
                                                       << "Il token contiene caratteri non validi.";
        QTest::newRow("token with an emoji") << QStringLiteral("tok🧪") << "dir"
                                             << "Il token contiene caratteri non validi.";
        QTest::newRow("token with a no-break space") << QStringLiteral("to\u00A0k") << "dir"
                                                     << "Il token contiene caratteri non validi.";
    }

    // A refused start must leave no trace: no run, no log line, no settings file, and the field
    // still as typed, not trimmed.
    void startRefusesBadInput() {
        QFETCH(QString, token);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        LocalService service;
        TempDir dir;
        dir.append("a_file.txt", "x");
        Window w(service, dir);
        // The rows hold the words "dir" and "file" because the temporary folder exists only once
        // the test itself runs; anything else is used as the path as it stands.
        const QString path = folder == "dir"    ? QString::fromStdString(dir.path().string())
                             : folder == "file" ? QString::fromStdString((dir / "a_file.txt").string())
                                                : folder;
        w.fill(token, path);

        // The press is handed to the helper instead of being made first, so that the helper is
        // already there when the dialog opens.
        const DialogSeen dialog = close_next_dialog([&] { w.press(); });
        QVERIFY(dialog.seen);
        QCOMPARE(dialog.title, QStringLiteral("Errore"));
        QCOMPARE(dialog.text, message);
        QVERIFY(!w.app->running());
        QCOMPARE(w.app->widgets().btn->text(), START_FACE);
        QCOMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("Inattivo"));
        QVERIFY(w.app->widgets().log_area->toPlainText().isEmpty());
        QVERIFY(!std::filesystem::exists(dir / "agent_config.json"));
        QCOMPARE(w.app->widgets().token_var->text(), token); // the field keeps what was typed
    }

    // Follows one run from the press to the stop, through the status text, the dot's colour, the
    // progress bar and the log. The day file already holds a gathering before the start, to show
    // that only what is written afterwards is submitted.
    void acceptedStartListensUntilStopped() {
        LocalService service;
        TempDir dir;
        dir.append(TODAY.toStdString(), gathering(1, "Già scritto"));
        Window w(service, dir);
        // The spaces around the token must be trimmed before it is used: the service knows it
        // without them.
        w.fill(QStringLiteral("  ") + LocalService::TOKEN + QStringLiteral(" "),
               QString::fromStdString(dir.path().string()));
        w.press();

        // Compared without waiting: these are set by the press itself, before the worker's reports
        // have been taken in by the window's thread.
        QVERIFY(w.app->running());
        QCOMPARE(w.app->widgets().btn->text(), STOP_FACE);
        QCOMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("Avvio..."));
        QCOMPARE(dot_colour(*w.app), QStringLiteral("#f59e0b"));
        QVERIFY(w.app->widgets().progress->animated());

        QTRY_COMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("In ascolto..."));
        QCOMPARE(dot_colour(*w.app), QStringLiteral("#4ade80"));
        QVERIFY(!w.app->widgets().progress->animated());
        // This line must be in the log before the test appends anything. Text already in the file
        // when following begins is skipped, so a gathering written earlier could be taken for old
        // and never arrive.
        QTRY_COMPARE(count_lines_starting(*w.app, "In ascolto: " + TODAY), 1);
        QCOMPARE(count_lines_starting(*w.app, "Connessione al server OK."), 1);
        if (threads_named("alembra-run") != -1) QVERIFY(threads_named("alembra-run") >= 1); // the run's worker

        dir.append(TODAY.toStdString(), gathering(3, "Erba <b>Lucente</b>"));
        // The name carries markup to show that it reaches the log as plain text. The prefix stops
        // at the bracket, so the test does not depend on what stands inside it.
        QTRY_COMPARE(count_lines_starting(*w.app, QStringLiteral("⏺ +3× Erba <b>Lucente</b>  [")), 1);

        w.press();
        QVERIFY(!w.app->running());
        QCOMPARE(w.app->widgets().btn->text(), START_FACE);
        QCOMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("Inattivo"));
        QCOMPARE(dot_colour(*w.app), QStringLiteral("#4a4a4a"));
        // Every log line starts with a stamp such as "[10:04:00] ", which is 1 + 8 + 1 + 1 = 11
        // characters; mid(11) leaves the message alone.
        QCOMPARE(last_log_line(*w.app).mid(11), QStringLiteral("Agent fermato."));
        // One, not two: the gathering that was in the file before the start was not submitted.
        QCOMPARE(service.received().size(), std::size_t{1});
    }

    // A 401 at the check ends the run without a press. The worker reports the outcome first and
    // then asks for the stop, hence the order of the two lines, and the window goes back to the
    // same idle look as after a stop by hand.
    void rejectedCheckReturnsToIdle() {
        LocalService service({"--check-status", "401"});
        TempDir dir;
        Window w(service, dir);
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        w.press();
        QTRY_VERIFY(!w.app->running());
        const QStringList lines = log_lines(*w.app);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].mid(11), QStringLiteral("Token non valido. Controllalo nella pagina Agent."));
        QCOMPARE(lines[1].mid(11), QStringLiteral("Agent fermato."));
        QCOMPARE(w.app->widgets().btn->text(), START_FACE);
        QCOMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("Inattivo"));
        QVERIFY(!w.app->widgets().progress->animated());
        QVERIFY(std::filesystem::exists(dir / "agent_config.json")); // saved at the accepted start all the same
    }

    // The service holds its answer for 800 ms, so the second press ends the run while the worker
    // is still waiting. The worker's report is still logged, but its request to stop belongs to a
    // run that is already over and must change nothing.
    void stopWhileTheCheckWaitsIgnoresItsLateAnswer() {
        LocalService service({"--check-status", "401", "--delay-ms", "800"});
        TempDir dir;
        Window w(service, dir);
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        w.press();
        w.press(); // stop at once
        QCOMPARE(last_log_line(*w.app).mid(11), QStringLiteral("Agent fermato."));
        QTRY_COMPARE(count_lines_starting(*w.app, "Token non valido."), 1); // the late answer still logs...
        // Lets events run a little longer, so that a stop request arriving just after the logged
        // line would have its effect before the count is taken.
        QTest::qWait(100);
        QCOMPARE(count_lines_starting(*w.app, "Agent fermato."), 1); // ...but stops nothing more
        QCOMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("Inattivo"));
        QCOMPARE(w.app->widgets().btn->text(), START_FACE);
    }

    // Two runs overlap here: the first is stopped while its check waits for 600 ms, and the second
    // starts at once with a check of its own.
    void lateAnswerOfAnOldRunLeavesTheNewRunAlone() {
        LocalService slow({"--check-status", "401", "--delay-ms", "600"});
        LocalService good;
        TempDir dir;
        Window w(slow, dir);
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        w.press();
        w.press();
        w.app->widgets().token_var->setText(LocalService::TOKEN);
        w.press(); // a new run against the same slow service: its own check is rejected later too
        QVERIFY(w.app->running());
        // One rejection from each run, the stopped one included.
        QTRY_COMPARE(count_lines_starting(*w.app, "Token non valido."), 2);
        QTRY_VERIFY(!w.app->running()); // only the new run's own rejection stops it
        // One stop by the second press and one when the new run ended; a third would mean that a
        // run was stopped twice.
        QCOMPARE(count_lines_starting(*w.app, "Agent fermato."), 2);
    }

    // Restarts the agent so quickly that the old worker may still be alive beside the new one. A
    // gathering written after the restart must be submitted by the new run only, and the one
    // submitted before it must not be sent again.
    void stopThenStartSubmitsEachGatheringOnce() {
        LocalService service;
        TempDir dir;
        dir.append(TODAY.toStdString(), "");
        Window w(service, dir);
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        w.press();
        QTRY_COMPARE(count_lines_starting(*w.app, "In ascolto: "), 1);
        dir.append(TODAY.toStdString(), gathering(1, "Prima"));
        QTRY_COMPARE(count_lines_starting(*w.app, QStringLiteral("⏺")), 1);

        w.press();
        w.press(); // again at once, before the old worker has looked at its flag
        // The second listening line tells that the new run has found its place in the file. Only
        // then are the next gatherings written, or the new run could begin after them and miss
        // them.
        QTRY_COMPARE(count_lines_starting(*w.app, "In ascolto: "), 2);
        dir.append(TODAY.toStdString(), gathering(2, "Seconda") + gathering(3, "Terza"));
        QTRY_COMPARE(count_lines_starting(*w.app, QStringLiteral("⏺")), 3);
        // A duplicate would come from a second submission, which may arrive after the third line
        // has been logged; the pause gives it time to show up in what the service received.
        QTest::qWait(200);
        std::vector<std::string> names;
        for (const auto& event : service.received())
            names.push_back(event["reagent"]);
        QCOMPARE(names, (std::vector<std::string>{"Prima", "Seconda", "Terza"}));
    }

    void logLinesCarryTheirTimeAndColours() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        const std::pair<LogTag, const char*> tags[] = {{LogTag::normal, theme::FG},
                                                       {LogTag::gold, theme::GOLD},
                                                       {LogTag::green, theme::GREEN},
                                                       {LogTag::red, theme::RED},
                                                       {LogTag::muted, theme::MUTED}};
        // The message contains a tag and an entity. Both must come out letter for letter, so
        // "&amp;" stays five characters and is not turned into "&".
        for (const auto& [tag, colour] : tags)
            w.app->_log(QStringLiteral("<i>riga</i> &amp; ⏺"), tag);
        const QStringList lines = log_lines(*w.app);
        QCOMPARE(lines.size(), 5);
        const QRegularExpression format(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] <i>riga</i> &amp; ⏺$)"));
        for (int i = 0; i < 5; ++i) {
            QVERIFY2(format.match(lines[i]).hasMatch(), qPrintable(lines[i]));
            // Two colours per line: the stamp is muted whatever the tag, and the message has its
            // tag's colour. For the muted tag that is the same colour twice.
            QCOMPARE(line_colours(*w.app, i), (QStringList{theme::MUTED, tags[i].second}));
        }
        QVERIFY(w.app->widgets().log_area->isReadOnly());
        QCOMPARE(w.app->widgets().log_area->verticalScrollBar()->value(),
                 w.app->widgets().log_area->verticalScrollBar()->maximum());
    }

    // Names come from the journal and the service, so they may hold characters that would break a
    // line, cut it short or reorder it on screen. The log must neutralise them without touching
    // ordinary text.
    void namesFromOutsideShowOnOneLine() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        const QChar nul(u'\0');
        // Line and paragraph breaks become one space each, with "\r\n" counting as one. Other
        // control characters become U+FFFD: in the escape row ESC, DEL, U+009B and the tab give
        // four of them, and the printable "[31m" stays. Direction marks and invisible characters
        // are removed; left in, U+202E would show "gnp.exe" as "exe.png". The last row sets the
        // limit: U+1D17B and U+FFF9 are kept, though U+1D173 is removed, and so is the emoji.
        const std::pair<QString, QString> cases[] = {
            {QStringLiteral("⏺ +1× Erba\nLucente  [Bosco]"), QStringLiteral("⏺ +1× Erba Lucente  [Bosco]")},
            {QStringLiteral("a\r\nb\rc\vd\fe"), QStringLiteral("a b c d e")},
            {QStringLiteral("a\u2028b\u2029c\u0085d"), QStringLiteral("a b c d")},
            {QStringLiteral("Zona") + nul + QStringLiteral("Nascosta"), QStringLiteral("Zona\uFFFDNascosta")},
            {QStringLiteral("\x1b[31mrosso\x7f\u009b\tfine"), QStringLiteral("\uFFFD[31mrosso\uFFFD\uFFFD\uFFFDfine")},
            {QStringLiteral("già pulito: ⏺ ● «»"), QStringLiteral("già pulito: ⏺ ● «»")},
            {QStringLiteral("⏺ +1× \u202Egnp.exe  [Bosco]"), QStringLiteral("⏺ +1× gnp.exe  [Bosco]")},
            {QStringLiteral("⏺ +1× Erba  [Bo\u202Dsco\u202C]"), QStringLiteral("⏺ +1× Erba  [Bosco]")},
            {QStringLiteral("a\u200Eb\u200Fc\u061Cd\u202Ae\u202Bf"), QStringLiteral("abcdef")},
            {QStringLiteral("\u2066a\u2067b\u2068c\u2069 \u05D0\u05D1"), QStringLiteral("abc \u05D0\u05D1")},
            {QStringLiteral("Erba\u200B\u2060\uFEFF\u00AD\u034F\uFE0F Lucente"), QStringLiteral("Erba Lucente")},
            {QStringLiteral("[Bo\U000E0041\U000E007Fsco\U0001D173]"), QStringLiteral("[Bosco]")},
            {QStringLiteral("🧪 \U0001D17B \uFFF9"), QStringLiteral("🧪 \U0001D17B \uFFF9")},
        };
        for (const auto& [message, shown] : cases)
            w.app->_log(message, LogTag::green);
        const QStringList lines = log_lines(*w.app);
        QCOMPARE(lines.size(), std::size(cases)); // one line each, nothing cut off
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i].mid(11), cases[i].second);
    }

    // A long session: the log keeps its newest lines, in their colours, and the view stays on the newest.
    void logKeepsItsNewestLines() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        const int written = 5501;
        for (int i = 0; i < written; ++i)
            w.app->_log(QStringLiteral("riga %1").arg(i), i % 2 ? LogTag::green : LogTag::red);
        const QStringList lines = log_lines(*w.app);
        QCOMPARE(lines.size(), 5000);
        QCOMPARE(lines.first().mid(11), QStringLiteral("riga 501"));
        QCOMPARE(lines.last().mid(11), QStringLiteral("riga 5500"));
        // 501 is odd and so green, 502 is even and so red: the trim took whole lines and the
        // remaining ones kept their own colours.
        QCOMPARE(line_colours(*w.app, 0), (QStringList{theme::MUTED, theme::GREEN}));
        QCOMPARE(line_colours(*w.app, 1), (QStringList{theme::MUTED, theme::RED}));
        QCOMPARE(w.app->widgets().log_area->verticalScrollBar()->value(),
                 w.app->widgets().log_area->verticalScrollBar()->maximum());
    }

    void revealToggleShowsAndMasksTheTokenOnly() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        w.fill(QStringLiteral("segreto"), QStringLiteral("/una/cartella"));
        QCOMPARE(w.app->widgets().token_var->echoMode(), QLineEdit::Password);
        // In password mode the field draws whichever character its style names, so the style is
        // asked, with the widget passed along because the answer may depend on it.
        QCOMPARE(w.app->widgets().token_var->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                                w.app->widgets().token_var),
                 0x2022); // "•"
        QTest::mouseClick(w.app->widgets().token_reveal, Qt::LeftButton);
        QCOMPARE(w.app->widgets().token_var->echoMode(), QLineEdit::Normal);
        QCOMPARE(w.app->widgets().folder_var->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(w.app->widgets().token_reveal, Qt::LeftButton);
        QCOMPARE(w.app->widgets().token_var->echoMode(), QLineEdit::Password);
        QCOMPARE(w.app->widgets().folder_var->echoMode(), QLineEdit::Normal);
    }

    void cancelledChooserKeepsTheFolder() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        // Closing the chooser gives no folder, and that must not be written into the field. An
        // empty field and a filled one are both tried, since clearing the field would go unnoticed
        // with the first alone.
        for (const QString& before : {QString(), QStringLiteral("/una/cartella")}) {
            w.app->widgets().folder_var->setText(before);
            const DialogSeen chooser =
                close_next_dialog([&] { QTest::mouseClick(w.app->widgets().folder_browse, Qt::LeftButton); });
            QVERIFY(chooser.seen);
            QCOMPARE(chooser.title, QStringLiteral("Seleziona cartella JournalLogs"));
            QCOMPARE(w.app->widgets().folder_var->text(), before);
        }
    }

    void windowIsFixedAndTitled() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        // The least and the greatest size are equal, which is what keeps the window from being
        // resized.
        QCOMPARE(w.root.windowTitle(), QStringLiteral("⚗️ Alembra — Agent"));
        QCOMPARE(w.root.minimumSize(), QSize(560, 480));
        QCOMPARE(w.root.maximumSize(), QSize(560, 480));
        QCOMPARE(w.app->widgets().btn->text(), START_FACE);
        QCOMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("Inattivo"));
        QCOMPARE(dot_colour(*w.app), QStringLiteral("#4a4a4a"));
    }

    void settingsAreWrittenOnlyAtAnAcceptedStart() {
        LocalService service;
        TempDir dir;
        const QString folder = QString::fromStdString(dir.path().string());
        // The file is compared whole with this text, so it holds the folder and nothing else; the
        // token is not written to it.
        const std::string saved = "{\"folder\": \"" + dir.path().string() + "\"}";
        {
            Window w(service, dir);
            // Typed key by key instead of set at once, so that whatever reacts to an edit gets its
            // chance to write the file too early.
            QTest::keyClicks(w.app->widgets().token_var, LocalService::TOKEN);
            QTest::keyClicks(w.app->widgets().folder_var, QStringLiteral("  ") + folder);
            QVERIFY(!std::filesystem::exists(dir / "agent_config.json")); // not while editing
            w.press();
            QCOMPARE(dir.read("agent_config.json"), saved); // trimmed
            // Typing during the run, the stop, typing after it and closing the window must each
            // leave the file as the start wrote it.
            QTest::keyClicks(w.app->widgets().folder_var, QStringLiteral("/altro"));
            w.press(); // stop
            QCOMPARE(dir.read("agent_config.json"), saved);
            QTest::keyClicks(w.app->widgets().folder_var, QStringLiteral("/ancora"));
        } // closed
        QCOMPARE(dir.read("agent_config.json"), saved);
    }

    void unwritableSettingsLeaveTheStartGoingOn() {
        LocalService service;
        TempDir dir;
        std::filesystem::create_directory(dir / "agent_config.json"); // not writable as a file, even for root
        Window w(service, dir);
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        w.press();
        QVERIFY(w.app->running());
        // Failing to save the settings does not end the run: the worker still gets as far as
        // listening. The directory is still in place afterwards, so the save did not remove it to
        // make room.
        QTRY_COMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("In ascolto..."));
        QVERIFY(std::filesystem::is_directory(dir / "agent_config.json"));
    }

    // Two copies of the program, each with its settings beside it, keep the folder's state in the user's one data
    // folder: the second is refused.
    void aSecondAgentOnTheSameFolderIsRefused() {
        LocalService service;
        TempDir journal, first_home, second_home, data;
        // Both windows get the same state folder while their settings stay apart in their own
        // homes. The lock lies in the state folder, so it is there that the two agents meet.
        const auto in_data = [&](AgentOptions& options) { options.state_folder = data.path(); };
        Window first(service, first_home, in_data), second(service, second_home, in_data);
        const QString folder = QString::fromStdString(journal.path().string());
        first.fill(LocalService::TOKEN, folder);
        first.press();
        QVERIFY(first.app->running());

        // The two paths differ as text, so a refusal shows that the folder is recognised by its
        // identity on disk and not by its spelling.
        second.fill(LocalService::TOKEN, folder + QStringLiteral("/.")); // the same folder, spelt otherwise
        const DialogSeen dialog = close_next_dialog([&] { second.press(); });
        QVERIFY(dialog.seen);
        QCOMPARE(dialog.title, QStringLiteral("Errore"));
        QCOMPARE(dialog.text, QStringLiteral("Un altro agent sta già seguendo questa cartella."));
        QVERIFY(!second.app->running());
        // The refusal comes before the settings are saved, as with bad input.
        QVERIFY(!std::filesystem::exists(second_home / "agent_config.json"));

        first.press(); // stopped: the folder is free again once the first worker has noticed
        const FileResult<PathInfo> journal_folder = examine_path(journal.path());
        QVERIFY(journal_folder.ok);
        // Builds the lock's name as the agent does: the state file that belongs to the journal
        // folder's identity, with ".lock" added to the name itself. The += operator appends
        // without a separator, where / would have made it a path below the state file.
        std::filesystem::path lock_file = state_file_of_folder(data.path(), journal_folder.value.identity);
        lock_file += ".lock";
        // The stop returns before the first worker has let go of the lock, so the test keeps
        // trying to take it. The probe lives inside the lambda and is gone before the second agent
        // asks for the same lock.
        QTRY_VERIFY([&] {
            FolderLock probe;
            return probe.acquire(lock_file).outcome == FolderLock::acquired;
        }());
        second.press();
        QVERIFY(second.app->running());
    }

    // What waits from the last run shows from the start, before any check, also while the service is down.
    void gatheringsWaitingFromTheLastRunShowAtOnce() {
        LocalService service;
        TempDir dir, journal;
        const FileResult<PathInfo> folder = examine_path(journal.path());
        QVERIFY(folder.ok);
        {
            // Plays the part of an earlier run that left gatherings unsent. The store lives in
            // this block only, so it is closed before the window reads the same file.
            DeliveryStore store(state_file_of_folder(dir.path(), folder.value.identity));
            const RunFlag running{true};
            // The owner is the token's hash, which ties the waiting gatherings to one token. The
            // same event is added twice and counts as 2 below: equal gatherings are not merged.
            const OwnedEvent waiting{sha256_hex(LocalService::TOKEN), {"2026-12-15T10:04:00", "Erba", 1}};
            store.add(running, std::nullopt, {waiting, waiting}, false);
        }
        Window w(service, dir);
        QVERIFY(w.app->widgets().queue_lbl->isHidden());
        // Filling the fields is enough; the button is never pressed, so the count does not come
        // from a run.
        w.fill(LocalService::TOKEN, QString::fromStdString(journal.path().string()));
        QTRY_VERIFY(!w.app->widgets().queue_lbl->isHidden()); // read off the window's thread, shown when it comes
        QCOMPARE(w.app->widgets().queue_lbl->text(), QStringLiteral("2 in coda"));
        w.app->widgets().token_var->setText(QStringLiteral("someone-else")); // known already: no read, shown at once
        QVERIFY(w.app->widgets().queue_lbl->isHidden());
        w.app->widgets().token_var->setText(QString::fromLatin1(LocalService::TOKEN));
        QCOMPARE(w.app->widgets().queue_lbl->text(), QStringLiteral("2 in coda"));
    }

    // Takes the service away in the middle of a run and brings it back. The count must appear
    // beside the status while gatherings wait, and go once they have been delivered.
    void gatheringsWaitingToBeSentShowBesideTheStatus() {
        TempDir dir, service_dir;
        const std::string events = (service_dir / "events.jsonl").string();
        std::optional<LocalService> service(std::in_place, std::vector<std::string>{}, events);
        const std::string port = service->url().substr(service->url().rfind(':') + 1);
        dir.append(TODAY.toStdString(), "");
        Window w(*service, dir);
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        w.press();
        QTRY_COMPARE(w.app->widgets().status_lbl->text(), QStringLiteral("In ascolto..."));
        QTRY_COMPARE(count_lines_starting(*w.app, "In ascolto: " + TODAY), 1);
        QVERIFY(w.app->widgets().queue_lbl->isHidden());

        service.reset(); // the service goes down
        dir.append(TODAY.toStdString(), gathering(1, "Uno") + gathering(2, "Due"));
        QTRY_COMPARE(w.app->widgets().queue_lbl->text(), QStringLiteral("2 in coda"));
        QVERIFY(!w.app->widgets().queue_lbl->isHidden());

        service.emplace(std::vector<std::string>{"--port", port}, events);
        // Longer than the usual five seconds of QTRY_, because the worker waits between attempts
        // and may not try again as soon as the service is back.
        QTRY_VERIFY_WITH_TIMEOUT(w.app->widgets().queue_lbl->isHidden(), 15000);
        // One line per gathering, although sending took more than one attempt.
        QCOMPARE(count_lines_starting(*w.app, QStringLiteral("⏺ +1× Uno  [")), 1);
        QCOMPARE(count_lines_starting(*w.app, QStringLiteral("⏺ +2× Due  [")), 1);
    }

    void destroyingTheWindowWhileAWorkerWaitsIsSafe() {
        LocalService service({"--hang"});
        TempDir dir;
        {
            Window w(service, dir);
            w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
            w.press();
        } // the worker is still waiting on the check; its late report must go nowhere
        // Lets events run after the window is gone, so that anything still queued for it would be
        // delivered now. There is nothing to compare: the test passes if the program gets through
        // this.
        QTest::qWait(50);
    }
};

// The program has its own main, through the shared helper, in place of QTEST_MAIN. The .moc file
// included after it is needed because a class with Q_OBJECT is defined in this source file and not
// in a header.
int main(int argc, char** argv) {
    return qt_test_main<AgentAppTest>(argc, argv);
}

#include "agent_app_test.moc"
