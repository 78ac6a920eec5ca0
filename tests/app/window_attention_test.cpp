// A failure noticed from inside the game: a red line asks for the player's attention while the window is not the
// active one, once, and again only after the window has been active in between.
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "tools/local_service.h"

#include <QTest>

using namespace alembra;

namespace {

// The window, with the system's attention request counted instead of made; and a window of another program
// (the game) that takes the activation from it.
struct Desk {
    Desk()
        : window(service, dir, [this](AgentOptions& options) {
              options.ask_attention = [this](QWidget& asked) {
                  ++asks;
                  asked_for = &asked;
              };
          }) {
        game.setWindowTitle(QStringLiteral("game"));
        game.resize(200, 100);
    }
    bool play() {
        game.show();
        game.activateWindow();
        return QTest::qWaitForWindowActive(&game) && !window.root.isActiveWindow();
    }
    bool come_back() {
        window.root.activateWindow();
        return QTest::qWaitForWindowActive(&window.root);
    }
    void line(LogTag tag) const { window.app->_log(QStringLiteral("Errore invio: timeout"), tag); }

    LocalService service;
    TempDir dir;
    int asks = 0;
    QWidget* asked_for = nullptr;
    Window window;
    QWidget game;
};

} // namespace

class WindowAttentionTest : public QObject {
    Q_OBJECT
private slots:
    void aRedLineWhileInactiveAsksOnceUntilTheWindowWasActive() {
        Desk desk;
        QVERIFY(desk.window.show_active());
        desk.line(LogTag::red);
        QCOMPARE(desk.asks, 0); // the player is looking at it

        QVERIFY(desk.play());
        for (LogTag tag : {LogTag::muted, LogTag::green, LogTag::gold, LogTag::normal})
            desk.line(tag);
        QCOMPARE(desk.asks, 0); // only failures
        desk.line(LogTag::red);
        QCOMPARE(desk.asks, 1);
        QCOMPARE(desk.asked_for, &desk.window.root);
        desk.line(LogTag::red);
        desk.line(LogTag::red);
        QCOMPARE(desk.asks, 1); // once, however many follow

        QVERIFY(desk.come_back());
        desk.line(LogTag::red);
        QCOMPARE(desk.asks, 1);
        QVERIFY(desk.play());
        desk.line(LogTag::red);
        QCOMPARE(desk.asks, 2); // again, since the window was active in between
    }

    // The player looked at the window and went back to the game, with no failure in between.
    void activeInBetweenWithoutAFailureAsksAgain() {
        Desk desk;
        QVERIFY(desk.window.show_active());
        QVERIFY(desk.play());
        desk.line(LogTag::red);
        QCOMPARE(desk.asks, 1);
        QVERIFY(desk.come_back());
        QVERIFY(desk.play());
        desk.line(LogTag::red);
        QCOMPARE(desk.asks, 2);
    }

    // A run's own failure while the player plays: the service refuses the token and the agent stops by itself.
    void aRejectedTokenWhileInactiveAsks() {
        Desk desk;
        QVERIFY(desk.window.show_active());
        desk.window.fill(QStringLiteral("not-the-token"), QString::fromStdString(desk.dir.path().string()));
        QVERIFY(desk.play());
        desk.window.press();
        QTRY_VERIFY(!desk.window.app->running());
        QVERIFY(log_lines(*desk.window.app).join(QLatin1Char('\n')).contains(QStringLiteral("Token non valido")));
        QCOMPARE(desk.asks, 1);
    }
};

int main(int argc, char** argv) {
    return qt_test_main<WindowAttentionTest>(argc, argv);
}

#include "window_attention_test.moc"
