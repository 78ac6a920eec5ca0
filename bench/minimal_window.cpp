// The yardsticks of the memory benchmark (bench/agent-memory): the least a Qt 6 Widgets program shows, a window of
// the agent's size with a title and nothing in it, on the same display, libraries and machine as the agent; with
// --text, the same window showing one line of text.
#include "yardstick_window.h"

#include <QApplication>

#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    show_yardstick(window, argc > 1 && std::strcmp(argv[1], "--text") == 0);
    return QApplication::exec();
}
