#pragma once

#include "app/italian.h"
#include "app/local_agent_gui.h"
#include "app/theme.h"
#include "collect/curl_handle.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <csignal>
#include <functional>

namespace alembra {

// Presses start (or stop) as the player does; a start looks at its folder on a thread of its own, and this waits
// until it has.
inline void press_and_settle(AgentApp& app) {
    QTest::mouseClick(app.widgets().btn, Qt::LeftButton);
    [[maybe_unused]] const bool settled = QTest::qWaitFor([&] { return !app.start_pending(); }, 10000);
}

// What a dialog showed before the test closed it.
struct DialogSeen {
    QString title;
    QString text; // a message box's text
    bool seen = false;
};

// The first dialog window on screen, or nullptr.
inline QDialog* visible_dialog() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Runs action (which opens a dialog), waits up to two seconds for a dialog to show and closes it, rejecting it.
inline DialogSeen close_next_dialog(const std::function<void()>& action) {
    action();
    DialogSeen seen;
    QDialog* dialog = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (!(dialog = visible_dialog()) && waited.elapsed() < 2000)
        QTest::qWait(10);
    if (!dialog) return seen;
    seen.seen = true;
    seen.title = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) seen.text = box->text();
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seen;
}

// The activity log's lines, without the trailing empty one.
inline QStringList log_lines(const QTextEdit& log) {
    QStringList lines = log.toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

inline QStringList log_lines(const AgentApp& app) {
    return log_lines(*app.widgets().log_area);
}

inline QString last_log_line(const AgentApp& app) {
    const QStringList lines = log_lines(app);
    return lines.isEmpty() ? QString() : lines.last();
}

inline int count_lines_starting(const AgentApp& app, const QString& message) {
    int count = 0;
    for (const QString& line : log_lines(app))
        if (line.mid(11).startsWith(message)) ++count; // after "[HH:MM:SS] "
    return count;
}

// Colour of a log line's time stamp and of its message.
inline QStringList line_colours(const QTextEdit& log, int line) {
    const QTextBlock block = log.document()->findBlockByNumber(line);
    QStringList colours;
    for (int at : {1, 12}) { // inside "[HH:MM:SS] ", then inside the message
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + at);
        colours << cursor.charFormat().foreground().color().name();
    }
    return colours;
}

inline QStringList line_colours(const AgentApp& app, int line) {
    return line_colours(*app.widgets().log_area, line);
}

inline QString dot_colour(const AgentApp& app) {
    return app.widgets().status_dot->styleSheet().section(QLatin1Char(':'), 1).remove(QLatin1Char(';')).trimmed();
}

// main() of a window test program: libcurl set up, a QApplication in Italian with the window's theme, as the
// program has, then the test.
template <class Test> int qt_test_main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    CurlGlobal curl;
    QApplication app(argc, argv);
    speak_italian(app);
    theme::apply(app);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace alembra
