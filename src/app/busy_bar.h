#pragma once

#include <QTimer>
#include <QWidget>

namespace alembra {

// An indeterminate progress bar: a gold block sliding back and forth one step every 10 ms while animated, and
// an empty bar costing nothing while still. (QProgressBar's own busy animation keeps its timer running after the
// bar has been made determinate again, which would keep an idle window busy.)
class BusyBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int STEP_MS = 10;
    static constexpr int STEPS = 100; // from one end to the other

    explicit BusyBar(QWidget* parent = nullptr);

    void start();
    void stop();
    bool animated() const { return timer_.isActive(); }

    QSize sizeHint() const override { return {400, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    QTimer timer_;
    int step_ = 0;
    int direction_ = 1;
};

} // namespace alembra
