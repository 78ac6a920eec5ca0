/*
 * Sets up a read-only text view and appends time-stamped lines to it. Lines are written through a
 * cursor on the document, since the read-only flag stops only the user's edits; the document is
 * then trimmed and the view scrolled to its end.
 */
#include "app/activity_log.h"

#include "app/log_text.h"
#include "app/theme.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTime>

namespace alembra {

ActivityLog::ActivityLog(const QString& name, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setFont(theme::log_font(9));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With undo on, the document would keep a history of every insertion, trimmed lines included.
    setUndoRedoEnabled(false);
    setAccessibleName(name);
    setToolTip(name);
}

void ActivityLog::add_line(const QString& message, LogTag tag) {
    QTextCharFormat stamp_format;
    stamp_format.setForeground(theme::tag_colour(LogTag::muted));
    QTextCharFormat message_format;
    message_format.setForeground(theme::tag_colour(tag));
    const QTextBlockFormat line_format = log_line_format(font());

    // Plain text with a character format, never HTML: reagent and zone names come from outside.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock(); // the log is laid out once for the whole line
    cursor.setBlockFormat(line_format);
    cursor.insertText(QStringLiteral("[%1] ").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
                      stamp_format);
    // The closing newline leaves an empty block, where the next call's cursor lands and sets its
    // format.
    cursor.insertText(theme::with_drawable_symbols(one_log_line(message), font()) + QLatin1Char('\n'), message_format);
    cursor.endEditBlock();
    // Trimming comes before the scroll, so that the maximum read below is that of the shortened
    // text.
    keep_newest_log_lines(*document());
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace alembra
