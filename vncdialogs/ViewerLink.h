#pragma once

#include "DialogLineBuffer.h"
#include "DialogMessage.h"

#include <QObject>
#include <QSocketNotifier>

// The dialog program's end of the pipe to its viewer: messages arrive on standard input and leave
// on standard output, one line each. Lines that are not messages of this program's version are
// skipped. Standard input ending, or standard output refusing a line, means the viewer has gone:
// Ended, once. UI thread only.
class ViewerLink : public QObject {
    Q_OBJECT
public:
    explicit ViewerLink(QObject* parent = nullptr);

    void Send(const DialogMessage::Message& message);

Q_SIGNALS:
    void Received(const DialogMessage::Message& message);
    void Ended();

private:
    void OnReadable();
    void End();

    QSocketNotifier notifier_;
    DialogLineBuffer buffer_;
    bool ended_ = false;
};
