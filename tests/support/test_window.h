#pragma once

#include "app/local_agent_gui.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "tools/local_service.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace alembra {

// A window on a fresh root, pointed at a local service, with its settings file in a temporary folder.
struct Window {
    // adjust: what a test changes in the options the window is built with.
    explicit Window(const LocalService& service, const TempDir& dir,
                    const std::function<void(AgentOptions&)>& adjust = {}) {
        AgentOptions options;
        options.endpoint = {service.url(), test_ca_pem()};
        options.timings.idle_poll = std::chrono::milliseconds(20);
        options.timings.missing_step = std::chrono::milliseconds(20);
        options.config_file = dir / "agent_config.json";
        options.keychain_service = QStringLiteral("Alembra Agent window tests");
        if (adjust) adjust(options);
        app = std::make_unique<AgentApp>(root, std::move(options));
    }
    void fill(const QString& token, const QString& folder) const {
        app->widgets().token_var->setText(token);
        app->widgets().folder_var->setText(folder);
    }
    // Presses the button as the player does, and waits until a start has looked at its folder (off the window's
    // thread): what follows a press is then what the player sees next.
    void press() const { press_and_settle(*app); }
    // Shown and active, as the player has it, so that focus and painting are real.
    bool show_active() {
        root.show();
        QApplication::setActiveWindow(&root);
        return QTest::qWaitForWindowActive(&root);
    }

    QWidget root;
    std::unique_ptr<AgentApp> app;
};

} // namespace alembra
