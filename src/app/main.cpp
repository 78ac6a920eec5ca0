#include "app/agent_config.h"
#include "app/local_agent_gui.h"
#include "app/theme.h"
#include "collect/curl_handle.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN); // a peer closing a TLS connection must not end the program
#endif
    CurlGlobal curl; // before any thread starts

    QApplication app(argc, argv);
    theme::apply(app);
    QWidget root;
    AgentOptions options;
    options.config_file = config_file_path(path_from_utf8(QCoreApplication::arguments().value(0).toStdString()),
                                           path_from_utf8(QDir::currentPath().toStdString()));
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
    std::quick_exit(status);
}
