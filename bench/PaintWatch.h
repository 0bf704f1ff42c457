#pragma once

#include <QElapsedTimer>
#include <QObject>

class QWidget;

// Sees the dashboard repainted, for benchmarks that time an event to its repaint: any paint of the
// watched widget or of what it shows. UI thread only; watches until it is destroyed.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* dashboard);

    // Handles events until the dashboard has been painted after what was done last, and returns
    // the milliseconds since start.
    double WaitPainted(const QElapsedTimer& start);
    // Handles what is pending and forgets any paint so far.
    void Reset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* dashboard_;
    bool painted_ = false;
};
