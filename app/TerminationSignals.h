#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// SIGTERM (a desktop's log-out, a service manager) and SIGINT (Ctrl+C in a terminal) close the
// manager as closing its window does, so that every viewer is asked to close and then ends with
// it, instead of the process vanishing and leaving its viewers' windows on the desktop.
//
// The handlers only write a byte into a pipe (all a signal handler may safely do); the UI thread
// reads it and emits Received. One instance per process, made on the UI thread; its destruction
// puts the default handlers back.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // On a signal, closes mainWindow and leaves the event loop, also from inside a dialog's.
    void CloseOnSignal(QWidget& mainWindow);

Q_SIGNALS:
    void Received();

private:
    void Read();

    QSocketNotifier* notifier_ = nullptr;
};
