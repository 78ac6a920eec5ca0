#pragma once

#include <QString>

namespace alembra {

// A message as one line of the activity log, whatever it quotes from outside (reagent and zone names, the
// service's descriptions): each line break (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029) becomes a space, and every
// other control character becomes U+FFFD, so nothing is hidden, nothing splits the line, and nothing cuts it short
// for a screen reader.
QString one_log_line(const QString& message);

} // namespace alembra
