#include "app/italian.h"
#include "app/local_agent_gui.h"
#include "app/settings_location.h"
#include "app/theme.h"
#include "collect/curl_handle.h"
#include "platform/process_hardening.h"
#include "platform/under_wine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace alembra;

int main(int, char** argv) {
    // First of all: the token is read into this process's memory later on.
    if (const HardeningOutcome hardened = harden_process(); !hardened)
        std::fprintf(stderr, "alembra-agent: %s\n", hardened.error.c_str());
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN); // a peer closing a TLS connection must not end the program
#endif
    CurlGlobal curl; // before any thread starts

    // The program takes no arguments: Qt sees only its name, so none of Qt's own options (-style, -reverse,
    // -platform...) can change it; only the program's own choice below.
    char fallback_name[] = "alembra-agent";
    char* program = argv[0] != nullptr ? argv[0] : fallback_name;
    char platform_option[] = "-platform";
    char gdi_fonts[] = "windows:fontengine=gdi";
    int qt_argc = 1;
    char* qt_argv[] = {program, nullptr, nullptr, nullptr};
    // Players who run the Windows build on Linux do so under Wine. There Qt 6.8's DirectWrite font fallback crashes
    // (a read through a bad pointer inside Qt) once a field holds an emoji, e.g. in a folder's name; Qt's GDI font
    // engine draws the same text without it. Windows itself keeps Qt's default.
    if (under_wine()) {
        qt_argv[qt_argc++] = platform_option;
        qt_argv[qt_argc++] = gdi_fonts;
    }
    QApplication app(qt_argc, qt_argv);
    speak_italian(app);
    theme::apply(app);
    QIcon icon; // every size the icon set has, so that title bar and task bar need not scale the largest down
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/alembra-agent-%1.png").arg(size);
        if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
    }
    QApplication::setWindowIcon(icon);

    QWidget root;
    AgentOptions options;
    options.config_file = settings_file_of_program(argv[0]);
    options.state_folder = delivery_state_folder();
    AgentApp agent(root, std::move(options));
    root.show();
    const int status = app.exec();

    // A token saved at the last start may still be on its way to the credential store; give it a moment.
    QElapsedTimer waited;
    waited.start();
    while (agent.settings_being_written() && waited.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    // End at once: a worker may be asleep or waiting on the service, and nobody waits for it. Nothing is torn
    // down under it either, so it can never touch a widget that is gone.
    std::fflush(nullptr);
    // std::_Exit rather than std::quick_exit: no at_quick_exit handler is registered, and mingw-w64's C++ library
    // and macOS before 15 have no quick_exit.
    std::_Exit(status);
}
