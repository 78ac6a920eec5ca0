#include "app/log_text.h"

#include "collect/service_text.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace alembra {

namespace {

bool is_line_break(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

bool is_control(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString one_log_line(const QString& message) {
    QString line;
    line.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char16_t c = message[i].unicode();
        if (c == u'\r' && i + 1 < message.size() && message[i + 1] == u'\n') continue; // CR LF is one break
        // Drawn as nothing, they would hide what the line holds; the bidirectional controls among them would show
        // it in another order (a reagent "\u202Egnp.exe" reads "exe.png", and the rest of the line with it).
        if (QChar::isHighSurrogate(c) && i + 1 < message.size() && message[i + 1].isLowSurrogate()) {
            const char32_t pair = QChar::surrogateToUcs4(c, message[i + 1].unicode());
            if (!is_default_ignorable(pair)) line += QStringView(message).mid(i, 2);
            ++i;
            continue;
        }
        if (is_default_ignorable(c)) continue;
        if (is_line_break(c))
            line += QLatin1Char(' ');
        else if (is_control(c))
            line += QChar::ReplacementCharacter;
        else
            line += QChar(c);
    }
    return line;
}

QTextBlockFormat log_line_format(const QFont& font) {
    const QFontMetricsF metrics(font);
    QTextBlockFormat format;
    format.setLineHeight(QFontMetrics(font).lineSpacing(), QTextBlockFormat::FixedHeight);
    // The widest a stamp can be in this font: digits need not all be as wide as "0".
    qreal stamp = 0;
    for (const QChar digit : QStringLiteral("0123456789"))
        stamp = std::max(stamp, metrics.horizontalAdvance(QStringLiteral("[%1%1:%1%1:%1%1] ").arg(digit)));
    format.setLeftMargin(stamp);
    format.setTextIndent(-stamp);
    return format;
}

void keep_newest_log_lines(QTextDocument& log) {
    const int lines = log.blockCount() - 1; // the last block is the empty one after the newest line's break
    if (lines <= MAX_LOG_LINES + LOG_TRIM_BATCH) return;
    QTextCursor oldest(&log);
    oldest.setPosition(log.findBlockByNumber(lines - MAX_LOG_LINES).position(), QTextCursor::KeepAnchor);
    oldest.removeSelectedText();
}

} // namespace alembra
