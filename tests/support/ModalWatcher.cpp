#include "ModalWatcher.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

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

ModalWatcher ModalWatcher::ClosingMessageBox(QString& text) {
    return ModalWatcher([&text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box";
        text = box->text();
        box->done(0);
    });
}
