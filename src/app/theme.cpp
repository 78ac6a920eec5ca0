/*
 * Supplies the fonts, colours and style sheets the window draws with, asking Qt's font database on
 * each call which families are installed, so the QApplication must exist first. ui_font and
 * log_font take the first installed family of a list, while font_draws looks for a real glyph and
 * with_drawable_symbols relies on its answer. apply() sets the look of the whole application, and
 * set_button_look lays a button's own sheet over it.
 */
#include "app/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QPushButton>
#include <QRawFont>
#include <QStyleFactory>

namespace alembra {

namespace theme {
namespace {

// With none of the families installed it still gives the first name and leaves the substitute to
// Qt. The list must not be empty: its first element is then read unconditionally.
QString first_installed(std::initializer_list<const char*> families) {
    const QStringList installed = QFontDatabase::families();
    for (const char* family : families)
        if (installed.contains(QString::fromUtf8(family), Qt::CaseInsensitive)) return QString::fromUtf8(family);
    return QString::fromUtf8(*families.begin());
}

} // namespace

QFont emoji_font(double points) {
#ifdef _WIN32
    // Only Windows' own: under Wine the Linux host's fonts show up too, and Qt's Windows font engines crash on
    // Noto Color Emoji's colour bitmaps there. Without Segoe UI Emoji, font_draws() says no and nothing asks for it.
    QFont font(QStringLiteral("Segoe UI Emoji"));
#else
    QFont font(first_installed({"Apple Color Emoji", "Noto Color Emoji"}));
#endif
    font.setPointSizeF(points);
    return font;
}

// "X a b" becomes X in the emoji span followed by "&nbsp;a&nbsp;b": the rest keeps its leading
// space, and rich text would otherwise collapse runs of spaces. Escaping comes before that
// replacement, or the "&" of "&nbsp;" would itself be escaped.
QString with_colour_symbol(const QString& text) {
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const QString symbol = space < 0 ? text : text.left(space);
    const QString rest = space < 0 ? QString() : text.mid(space);
    return QStringLiteral("<span style=\"font-family: '%1';\">%2</span>%3")
        .arg(emoji_font(9).family(), symbol.toHtmlEscaped(),
             rest.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
}

bool font_draws(const QFont& font, char32_t c) {
    QStringList families = font.families();
    families.prepend(font.family());
    // A font sized in pixels has a point size of -1, which setPointSizeF refuses, hence the 10;
    // only the family name is used.
    families.append(emoji_font(font.pointSizeF() > 0 ? font.pointSizeF() : 10).family());
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (!installed.contains(family, Qt::CaseInsensitive)) continue;
        QFont one(font);
        one.setFamilies({family});
        const QRawFont raw = QRawFont::fromFont(one);
        // Qt may answer with a substitute for the family asked for; comparing names keeps the
        // substitute's glyphs from counting.
        if (raw.isValid() && raw.familyName().compare(family, Qt::CaseInsensitive) == 0 && raw.supportsCharacter(c))
            return true;
    }
    return false;
}

QString with_drawable_symbols(const QString& text, const QFont& font) {
    static const QString record = QStringLiteral("⏺");
    // The text search comes first, so that texts without the symbol cost no font lookup.
    if (!text.contains(record) || font_draws(font, U'⏺')) return text;
    return QString(text).replace(record, QStringLiteral("●"));
}

QFont with_symbol_font(QFont font) {
    const QStringList installed = QFontDatabase::families();
    for (const char* family : {"Segoe UI Symbol", "Apple Symbols", "Noto Sans Symbols2"}) {
        if (installed.contains(QString::fromUtf8(family), Qt::CaseInsensitive)) {
            // The font's own family stays first, so the symbol font serves only characters which
            // that family lacks.
            font.setFamilies({font.family(), QString::fromUtf8(family)});
            break;
        }
    }
    return font;
}

QFont ui_font(double points, bool bold) {
    QFont font(first_installed({"Segoe UI", "Noto Sans", "DejaVu Sans"}));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont log_font(double points) {
    QFont font(first_installed({"Consolas", "DejaVu Sans Mono", "Noto Sans Mono"}));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(points);
    return font;
}

void apply(QApplication& app) {
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(BG));
    palette.setColor(QPalette::WindowText, QColor(FG));
    palette.setColor(QPalette::Base, QColor(BG3));
    palette.setColor(QPalette::AlternateBase, QColor(BG2));
    palette.setColor(QPalette::Text, QColor(FG));
    palette.setColor(QPalette::PlaceholderText, QColor(MUTED));
    palette.setColor(QPalette::Button, QColor(BG3));
    palette.setColor(QPalette::ButtonText, QColor(GOLD));
    palette.setColor(QPalette::Highlight, QColor(GOLD));
    palette.setColor(QPalette::HighlightedText, QColor(BG));
    palette.setColor(QPalette::ToolTipBase, QColor(BG3));
    palette.setColor(QPalette::ToolTipText, QColor(FG));
    app.setPalette(palette);
    app.setFont(ui_font(9));
    // The arguments fill %1 to %7 by position, so a colour added in the middle renumbers those
    // after it.
    app.setStyleSheet(QStringLiteral(R"(
        QLabel { background: %1; color: %5; }
        QLineEdit { background: %3; color: %5; border: 1px solid %6; padding: 2px 4px;
                    lineedit-password-character: 8226; }
        QPushButton { background: %3; color: %4; border: 1px solid %6; padding: 3px 6px; font-weight: bold; }
        QPushButton:hover, QPushButton:pressed { background: %2; }
        QTextEdit { background: %2; color: %5; border: 1px solid %6; }
        QLineEdit:focus, QPushButton:focus, QTextEdit:focus { border: 1px solid %7; }
    )")
                          .arg(QLatin1String(BG), QLatin1String(BG2), QLatin1String(BG3), QLatin1String(GOLD),
                               QLatin1String(FG), QLatin1String(FIELD_BORDER), QLatin1String(FOCUS_BORDER)));
}

QColor tag_colour(LogTag tag) {
    switch (tag) {
    case LogTag::gold:
        return QColor(GOLD);
    case LogTag::green:
        return QColor(GREEN);
    case LogTag::red:
        return QColor(RED);
    case LogTag::muted:
        return QColor(MUTED);
    case LogTag::normal:
        break;
    }
    return QColor(FG);
}

void set_button_look(QPushButton& button, ButtonLook look) {
    const bool start = look == ButtonLook::start;
    // A widget's own sheet wins over the application's, whatever the selectors, so the hover
    // colour is repeated here; border, padding and bold still come from apply().
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; } "
                       "QPushButton:hover, QPushButton:pressed { background: %3; }")
            .arg(QLatin1String(start ? START_BG : STOP_BG), QLatin1String(start ? GOLD : STOP_FG), QLatin1String(BG2)));
}

} // namespace theme

} // namespace alembra
