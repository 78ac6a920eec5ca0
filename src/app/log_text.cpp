#include "app/log_text.h"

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
        if (is_line_break(c))
            line += QLatin1Char(' ');
        else if (is_control(c))
            line += QChar::ReplacementCharacter;
        else
            line += QChar(c);
    }
    return line;
}

} // namespace alembra
