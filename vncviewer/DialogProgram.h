#pragma once

#include "DialogLineBuffer.h"
#include "DialogMessage.h"

#include <QObject>
#include <memory>

class QProcess;

// One run of the viewer's dialog program, vncviewer-dialogs beside the viewer's own executable,
// which shows one dialog and talks through its standard input and output. It ends when its
// dialog closes or dies (Ended, no error: Start runs a new one), and when the viewer closes its
// input, as the viewer's end does. It never gets the VNC password. UI thread only.
class DialogProgram : public QObject {
    Q_OBJECT
public:
    explicit DialogProgram(QObject* parent = nullptr);
    // Closes the program's input and gives it a moment to end before it is killed.
    ~DialogProgram() override;

    static QString Path();

    // Starts the program showing the dialog that opening names, kept above the window
    // transientFor (0: none). Empty when it starts; else why it cannot, fit to show.
    QString Start(const DialogMessage::Message& opening, quint32 transientFor);
    bool Running() const { return process_ != nullptr; }
    // Nothing when the program does not run.
    void Send(const DialogMessage::Message& message);

    // Asks the question about a certificate through a program of its own and waits for the
    // answer, running the event loop meanwhile. A program that cannot start or ends without an
    // answer is Cancel, said on standard error.
    static CertificateTrust::Answer Ask(const CertificateTrust::Certificate& certificate,
                                        quint32 transientFor);

Q_SIGNALS:
    void Received(const DialogMessage::Message& message);
    void Ended();

private:
    void OnOutput();
    void OnEnded();

    std::unique_ptr<QProcess> process_;
    DialogLineBuffer buffer_;
};
