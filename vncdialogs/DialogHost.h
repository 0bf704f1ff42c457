#pragma once

#include "DialogMessage.h"

#include <QObject>
#include <QPointer>
#include <memory>

class ChatWindow;
class QWidget;
class QWindow;
class ViewerLink;

// The dialog program's one dialog: the viewer's first message says which, with what it shows;
// later messages reach it, and what the user does goes back as messages. The program ends when
// the dialog closes or the viewer goes. UI thread only; the link outlives the host.
class DialogHost : public QObject {
    Q_OBJECT
public:
    // transientFor: the viewer's window, which the dialog stays above; 0 when there is none.
    DialogHost(ViewerLink& link, quint32 transientFor);
    ~DialogHost() override;

private:
    void OnMessage(const DialogMessage::Message& message);
    void Open(const DialogMessage::Message& opening);
    void AskAboutCertificate(const CertificateTrust::Certificate& certificate);
    // Keeps dialog above the viewer's window and shows it; the program ends with it.
    void Show(QWidget* dialog);

    ViewerLink& link_;
    std::unique_ptr<QWindow> viewerWindow_;
    bool opened_ = false;
    QPointer<QWidget> dialog_;
    QPointer<ChatWindow> chat_;
};
