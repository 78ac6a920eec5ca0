#pragma once

#include "app/log_tag.h"

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QPushButton;

namespace alembra {

// The window's palette.
namespace theme {
inline constexpr const char* BG = "#0c0812";    // window, bands, labels
inline constexpr const char* BG2 = "#130e1c";   // activity log; a button under the pointer
inline constexpr const char* BG3 = "#1c1528";   // text fields, buttons
inline constexpr const char* GOLD = "#c9a84c";  // header, button text, tag "gold"
inline constexpr const char* MUTED = "#7a6858"; // field labels, status text, footer, tag "muted"
inline constexpr const char* FG = "#d4c5a9";    // normal text

inline constexpr const char* START_BG = "#1a1008";
inline constexpr const char* STOP_BG = "#2a0a0a";
inline constexpr const char* STOP_FG = "#f87171";
inline constexpr const char* GREEN = "#4ade80"; // status while listening, tag "green"
inline constexpr const char* AMBER = "#f59e0b"; // status while starting, and while sending is paused
inline constexpr const char* RED = "#f87171";
inline constexpr const char* IDLE_DOT = "#4a4a4a";
inline constexpr const char* FIELD_BORDER = "#2a2138"; // the 1 px border of fields, buttons and the log
inline constexpr const char* FOCUS_BORDER = GOLD;      // the same border around the control with the focus

// Fusion with the dark palette and the default widget styles, for the whole application.
void apply(QApplication& app);

// "Segoe UI" where installed, else a sans family Debian ships; "Consolas", else a monospace one.
QFont ui_font(double points, bool bold = false);
QFont log_font(double points);

// The platform's colour emoji font ("Segoe UI Emoji", "Apple Color Emoji" or "Noto Color Emoji"), for the symbols
// that are pictures: drawn in their own colours, and no taller than text.
QFont emoji_font(double points);

// Rich text of text whose leading symbol (up to the first space) is drawn from the colour emoji font.
QString with_colour_symbol(const QString& text);

// font, with the platform's symbol font ("Segoe UI Symbol", "Apple Symbols" or "Noto Sans Symbols2") tried before
// any other fallback, so that text symbols such as "▶" and "⏹" come from one font and lines holding either are
// equally tall.
QFont with_symbol_font(QFont font);

// Whether one of font's own families, or the colour emoji font, has a glyph for c: what Qt's last-resort fallback
// would draw instead may be missing, or far too tall (seen under Wine, whose fonts have no emoji).
bool font_draws(const QFont& font, char32_t c);

// text, its symbols that no font here draws replaced by plainer ones ("⏺" by "●"), for the log.
QString with_drawable_symbols(const QString& text, const QFont& font);

QColor tag_colour(LogTag tag);

enum class ButtonLook { start, stop };
void set_button_look(QPushButton& button, ButtonLook look);
} // namespace theme

} // namespace alembra
