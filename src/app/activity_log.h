#pragma once

#include "app/log_tag.h"

#include <QString>
#include <QTextEdit>

namespace alembra {

// The activity log: read-only lines of plain text, each with its time and the colour of its tag, the newest in
// view. A keyboard can move through it and select, so that a screen reader can read it line by line.
class ActivityLog : public QTextEdit {
    Q_OBJECT
public:
    explicit ActivityLog(const QString& name, QWidget* parent = nullptr);

    // "[HH:mm:ss] message" as one line, whatever the message quotes from outside; the oldest lines go once there
    // are many.
    void add_line(const QString& message, LogTag tag);
};

} // namespace alembra
