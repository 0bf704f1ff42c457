#include "ModalWatcher.h"

#include <QApplication>
#include <QWidget>

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> act, int timeoutMs)
    : remainingTicks_(timeoutMs / 10) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer_.stop();
            fired_ = true;
            act(modal);
        } else if (--remainingTicks_ <= 0) {
            timer_.stop();
        }
    });
    timer_.start();
}
