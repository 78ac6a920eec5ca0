#include "app/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>

namespace theme {
namespace {

QString first_installed(std::initializer_list<const char*> families) {
    const QStringList installed = QFontDatabase::families();
    for (const char* family : families)
        if (installed.contains(QString::fromUtf8(family), Qt::CaseInsensitive)) return QString::fromUtf8(family);
    return QString::fromUtf8(*families.begin());
}

} // namespace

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
    app.setStyleSheet(QStringLiteral(R"(
        QLabel { background: %1; color: %5; }
        QLineEdit { background: %3; color: %5; border: 1px solid %6; padding: 2px 4px;
                    lineedit-password-character: 8226; }
        QPushButton { background: %3; color: %4; border: 1px solid %6; padding: 3px 6px; font-weight: bold; }
        QPushButton:hover, QPushButton:pressed { background: %2; }
        QPlainTextEdit { background: %2; color: %5; border: 1px solid %6; }
    )")
                          .arg(QLatin1String(BG), QLatin1String(BG2), QLatin1String(BG3), QLatin1String(GOLD),
                               QLatin1String(FG), QLatin1String(FIELD_BORDER)));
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
    button.setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; } "
                       "QPushButton:hover, QPushButton:pressed { background: %3; }")
            .arg(QLatin1String(start ? START_BG : STOP_BG), QLatin1String(start ? GOLD : STOP_FG), QLatin1String(BG2)));
}

} // namespace theme
