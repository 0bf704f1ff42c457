#include "PaintWatch.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

PaintWatch::PaintWatch(QWidget* dashboard)
    : dashboard_(dashboard) {
    qApp->installEventFilter(this);
}

double PaintWatch::WaitPainted(const QElapsedTimer& start) {
    // Wakes the loop now and then, so that a dashboard that is never painted ends the wait.
    QTimer wake;
    wake.start(1000);
    while (!painted_ && start.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    painted_ = false;
    return static_cast<double>(start.nsecsElapsed()) / 1e6;
}

void PaintWatch::Reset() {
    QCoreApplication::processEvents();
    painted_ = false;
}

bool PaintWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == dashboard_ || dashboard_->isAncestorOf(widget))
            painted_ = true;
    }
    return false;
}
