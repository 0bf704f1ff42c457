#include "DialogHost.h"

#include "CertificateDialog.h"
#include "ChatWindow.h"
#include "FileTransferDialog.h"
#include "FileTransferProxy.h"
#include "SettingsDialog.h"
#include "ViewerLink.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

DialogHost::DialogHost(ViewerLink& link, quint32 transientFor)
    : link_(link) {
    if (transientFor != 0) {
        viewerWindow_.reset(QWindow::fromWinId(transientFor));
    }
    connect(&link_, &ViewerLink::Received, this, &DialogHost::OnMessage);
    connect(&link_, &ViewerLink::Ended, qApp, &QCoreApplication::quit);
}

DialogHost::~DialogHost() {
    // The dialog's window must go before the viewer's window it is kept above.
    delete dialog_;
}

void DialogHost::OnMessage(const DialogMessage::Message& message) {
    if (!opened_) {
        Open(message);
        return;
    }
    if (std::holds_alternative<DialogMessage::Raise>(message) && dialog_ != nullptr) {
        dialog_->show();
        dialog_->raise();
        dialog_->activateWindow();
    } else if (std::holds_alternative<DialogMessage::Close>(message) && dialog_ != nullptr) {
        dialog_->close();
    } else if (const auto* text = std::get_if<DialogMessage::ChatText>(&message);
               text != nullptr && chat_ != nullptr) {
        chat_->AddRemote(text->text);
        // The remote side's first words show the chat without taking the keyboard from whatever
        // the user is doing.
        if (!chat_->isVisible()) {
            chat_->show();
        }
    }
}

void DialogHost::Open(const DialogMessage::Message& opening) {
    opened_ = true;
    if (const auto* certificate = std::get_if<DialogMessage::OpenCertificate>(&opening)) {
        // Not inside the pipe's notification: the question runs an event loop of its own.
        QTimer::singleShot(0, this, [this, question = certificate->certificate] {
            AskAboutCertificate(question);
        });
    } else if (const auto* settings = std::get_if<DialogMessage::OpenSettings>(&opening)) {
        auto* dialog = new SettingsDialog(*settings);
        connect(dialog, &SettingsDialog::Changed, this,
                [this](DialogMessage::Setting setting, bool on) {
                    link_.Send(DialogMessage::Option{setting, on});
                });
        connect(dialog, &SettingsDialog::PictureChanged, this,
                [this](const DialogMessage::Picture& picture) { link_.Send(picture); });
        Show(dialog);
    } else if (const auto* chat = std::get_if<DialogMessage::OpenChat>(&opening)) {
        chat_ = new ChatWindow(chat->session, nullptr);
        connect(chat_, &ChatWindow::Send, this,
                [this](const QString& text) { link_.Send(DialogMessage::ChatText{text}); });
        Show(chat_);
    } else if (const auto* files = std::get_if<DialogMessage::OpenFileTransfer>(&opening)) {
        auto* session = new FileTransferProxy(link_, this);
        Show(new FileTransferDialog(*session, files->session, nullptr));
    } else {
        // A program that is not told what to show has nothing to do.
        QCoreApplication::exit(2);
    }
}

void DialogHost::AskAboutCertificate(const CertificateTrust::Certificate& certificate) {
    const CertificateTrust::Answer answer =
        CertificateDialog::Ask(certificate, nullptr, viewerWindow_.get());
    link_.Send(DialogMessage::Answer{answer});
    QCoreApplication::quit();
}

void DialogHost::Show(QWidget* dialog) {
    dialog_ = dialog;
    if (viewerWindow_ != nullptr) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(viewerWindow_.get());
    }
    // A dialog that is rejected (Escape) only hides: it ends the program all the same.
    if (auto* modeless = qobject_cast<QDialog*>(dialog)) {
        connect(modeless, &QDialog::finished, qApp, &QCoreApplication::quit);
    }
    dialog->show();
}
