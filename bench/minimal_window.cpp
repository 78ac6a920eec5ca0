// The yardsticks of the memory benchmark (bench/agent-memory): the least a Qt 6 Widgets program shows, a window of
// the agent's size with a title and nothing in it, on the same display, libraries and machine as the agent; with
// --text, the same window showing one line of text (what drawing any text costs: fonts, their database, shaping).
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt minimal window"));
    window.setFixedSize(560, 480);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Registro attività"), &window));
    }
    window.show();
    return QApplication::exec();
}
