#include "app/ui_reporter.h"

#include <QObject>
#include <QtTest>

#include <thread>
#include <vector>

using namespace alembra;

namespace {

// The window as the reports reach it: what each showed, on which thread.
class RecordingWindow : public RunWindow {
public:
    struct Shown {
        SharedRunFlag run;
        Presentation shown;
        std::thread::id on;
    };
    void show_report(const SharedRunFlag& run, const Presentation& shown) override {
        reports.push_back({run, shown, std::this_thread::get_id()});
    }
    void stop_run(const SharedRunFlag& run) override { stops.push_back(run); }

    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        for (const Shown& s : reports)
            if (s.shown.line) texts.push_back(s.shown.line->text);
        return texts;
    }

    std::vector<Shown> reports;
    std::vector<SharedRunFlag> stops;
};

} // namespace

class UiReporterTest : public QObject {
    Q_OBJECT
private slots:
    // A worker's reports reach the window on the window's thread, in order, worded as present() words them.
    void reportsReachTheWindowInOrderOnItsThread() {
        QObject context;
        RecordingWindow window;
        auto gate = std::make_shared<UiGate>(&context);
        const SharedRunFlag run = std::make_shared<RunFlag>(true);
        std::thread worker([&] {
            UiReporter reporter(gate, window, run);
            reporter.report(Listening{});
            reporter.report(DeliveryFact{Delivered{{"2026-12-15T10:04:00", "Erba", 3}, "Bosco"}});
            reporter.request_stop();
        });
        worker.join();
        QVERIFY(window.reports.empty()); // nothing runs on the worker's thread
        QTRY_COMPARE(window.stops.size(), std::size_t(1));
        QCOMPARE(window.reports.size(), std::size_t(2));
        QCOMPARE(window.reports[0].shown, present(Listening{}));
        QCOMPARE(window.lines(), std::vector<std::string>{"⏺ +3× Erba  [Bosco]"});
        for (const auto& shown : window.reports) {
            QCOMPARE(shown.run, run);
            QCOMPARE(shown.on, std::this_thread::get_id());
        }
        QCOMPARE(window.stops[0], run);
    }

    // Lines that come by the thousand show once, then as a count before the next line of another kind.
    void repeatsShowAsOneCountedLine() {
        QObject context;
        RecordingWindow window;
        auto gate = std::make_shared<UiGate>(&context);
        const SharedRunFlag run = std::make_shared<RunFlag>(true);
        UiReporter reporter(gate, window, run);
        for (int i = 0; i < 3; ++i)
            reporter.report(LineIgnored{"[13/45/2026"});
        reporter.report(LineTooLong{});
        QTRY_COMPARE(window.reports.size(), std::size_t(3));
        QCOMPARE(window.lines(), (std::vector<std::string>{"Riga ignorata: [13/45/2026",
                                                           "Riga ignorata: [13/45/2026 (ripetuta 2 volte)",
                                                           "Riga troppo lunga ignorata"}));
    }

    // Once closed (the window is going away), what was posted and what comes later never runs.
    void aClosedGateRunsNothing() {
        QObject context;
        RecordingWindow window;
        auto gate = std::make_shared<UiGate>(&context);
        UiReporter reporter(gate, window, std::make_shared<RunFlag>(true));
        reporter.report(Listening{});
        gate->close();
        reporter.report(Listening{});
        reporter.request_stop();
        QTest::qWait(50);
        QVERIFY(window.reports.empty());
        QVERIFY(window.stops.empty());
    }
};

QTEST_MAIN(UiReporterTest)
#include "ui_reporter_test.moc"
