#pragma once

#include "app/local_agent_gui.h"
#include "app/theme.h"
#include "collect/curl_handle.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <csignal>
#include <functional>

// What a modal dialog showed before the test closed it.
struct ModalSeen {
    QString title;
    QString text; // a message box's text
    bool seen = false;
};

// Runs action (which opens a modal dialog) and closes the first modal dialog that shows, rejecting it.
inline ModalSeen close_next_modal(const std::function<void()>& action) {
    ModalSeen seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen.seen = true;
        seen.title = dialog->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) seen.text = box->text();
        dialog->reject();
        poll.stop();
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

// The activity log's lines, without the trailing empty one.
inline QStringList log_lines(const AgentApp& app) {
    QStringList lines = app.log_area->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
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
inline QStringList line_colours(const AgentApp& app, int line) {
    const QTextBlock block = app.log_area->document()->findBlockByNumber(line);
    QStringList colours;
    for (int at : {1, 12}) { // inside "[HH:MM:SS] ", then inside the message
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + at);
        colours << cursor.charFormat().foreground().color().name();
    }
    return colours;
}

inline QString dot_colour(const AgentApp& app) {
    return app.status_dot->styleSheet().section(QLatin1Char(':'), 1).remove(QLatin1Char(';')).trimmed();
}

// main() of a window test program: libcurl set up, a QApplication with the window's theme, then the test.
template <class Test> int qt_test_main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    CurlGlobal curl;
    QApplication app(argc, argv);
    theme::apply(app);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
