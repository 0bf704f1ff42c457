#include "CertificateDialog.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

CertificateTrust::Answer CertificateDialog::Ask(const CertificateTrust::Certificate& certificate,
                                                QWidget* parent, QWindow* transientParent) {
    QMessageBox box(parent);
    if (transientParent != nullptr) {
        box.winId();
        box.windowHandle()->setTransientParent(transientParent);
    }
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Certificate not trusted"));
    // Every field comes from the server: shown as it stands, never read as markup. Only the main
    // text of a message box can be told so; its informative text guesses.
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("The certificate of %1 is not signed by an authority this computer "
                               "trusts, and it has not been trusted before.\n\n"
                               "Subject: %2\nIssuer: %3\nValid from %4 until %5\n"
                               "SHA-256 fingerprint: %6")
                    .arg(certificate.host, certificate.subject, certificate.issuer,
                         certificate.validFrom.toString(Qt::ISODate),
                         certificate.validUntil.toString(Qt::ISODate), certificate.sha256));
    QPushButton* once = box.addButton(QStringLiteral("Connect once"), QMessageBox::AcceptRole);
    QPushButton* always = box.addButton(QStringLiteral("Always trust"), QMessageBox::YesRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    if (transientParent != nullptr) {
        // Kept above the other program's window without holding it: a window manager hands the
        // keyboard of a window with a modal dialog to that dialog, which would keep the user from
        // the rest of that program (the manager's other sessions) until the question is answered.
        box.setWindowModality(Qt::NonModal);
        QEventLoop answered;
        QObject::connect(&box, &QDialog::finished, &answered, &QEventLoop::quit);
        box.show();
        // Shown without holding anything, a box does not take the keyboard by itself; the
        // question is what the user is to answer now.
        box.activateWindow();
        answered.exec();
    } else {
        box.exec();
    }
    if (box.clickedButton() == once)
        return CertificateTrust::Answer::ConnectOnce;
    if (box.clickedButton() == always)
        return CertificateTrust::Answer::AlwaysTrust;
    return CertificateTrust::Answer::Cancel;
}
