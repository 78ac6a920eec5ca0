#pragma once

#include <QString>
#include <QTextBlockFormat>

class QFont;
class QTextDocument;

namespace alembra {

// A message as one line of the activity log, whatever it quotes from outside (reagent and zone names, the
// service's descriptions): each line break (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029) becomes a space, every
// other control character becomes U+FFFD, and the characters Unicode marks default-ignorable (zero-width ones, the
// bidirectional controls, tags...: is_default_ignorable) are taken out, so nothing is hidden, nothing splits the
// line, nothing cuts it short for a screen reader, and nothing shows it in another order.
QString one_log_line(const QString& message);

// How every line of the activity log is laid out in font: equally tall, whichever fallback font draws a symbol in
// it, and with a hanging indent as wide as its time stamp "[HH:MM:SS] ", so that a line wrapped in two never goes
// on where a time stamp would stand: a text from outside cannot pass the rest of its line for a line of its own.
QTextBlockFormat log_line_format(const QFont& font);

// The activity log keeps its newest lines, so that a long session holds its memory: once it holds more than
// MAX_LOG_LINES + LOG_TRIM_BATCH lines, the oldest go down to MAX_LOG_LINES. They go in batches because taking
// lines from the top lays the log out again: one line at a time, with every new line, would stall the window.
inline constexpr int MAX_LOG_LINES = 5000;
inline constexpr int LOG_TRIM_BATCH = 500;
void keep_newest_log_lines(QTextDocument& log);

} // namespace alembra
