#pragma once

#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

// Acts on the next modal window (a dialog's exec, a message box) once it is shown, from the event
// loop that the modal window runs. Gives up after timeoutMs so that a window that never opens fails
// the test instead of hanging it; a modal window that opens and is never closed is the test's bug.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> act, int timeoutMs = 10000);
    // Expects the next modal window to be a message box: keeps its text and closes it.
    static ModalWatcher ClosingMessageBox(QString& text);
    bool Fired() const { return fired_; }

private:
    QTimer timer_;
    int remainingTicks_;
    bool fired_ = false;
};
