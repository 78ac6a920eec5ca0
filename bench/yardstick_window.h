#pragma once
// The window the memory benchmark's yardsticks show (bench/agent-memory): the agent's size with a title, and with
// text one line of text (what drawing any text costs: fonts, their database, shaping).
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

inline void show_yardstick(QWidget& window, bool with_text) {
    window.setWindowTitle(QStringLiteral("Qt minimal window"));
    window.setFixedSize(560, 480);
    if (with_text) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Registro attività"), &window));
    }
    window.show();
}
