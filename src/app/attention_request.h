#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace alembra {

// A failure the player cannot see from inside the game: while the window is not the active one, a red line asks the
// system for the player's attention (the taskbar button flashes on Windows, the urgency hint elsewhere) once, and
// again only after the window has been active in between. UI thread only.
class AttentionRequest : public QObject {
public:
    using Ask = std::function<void(QWidget& window)>;
    static void ask_the_system(QWidget& window); // QApplication::alert, until the window is activated

    AttentionRequest(QWidget& window, Ask ask);
    void failure_shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool window_active() const; // the window, or one of its dialogs
    QWidget& window_;
    Ask ask_;
    bool asked_ = false; // since the window was last active
};

} // namespace alembra
