#pragma once

#include <QString>
#include <QStringList>

// X.509 certificates for a test's VNC servers, made with openssl in a folder the test owns: a
// certificate authority of the test's own, which no system trusts, and server certificates for
// 127.0.0.1 that it signs.
class ServerCertificates {
public:
    // Empty when openssl is not installed.
    static QString MissingTool();

    // Makes the authority in folder (ca.pem); Valid() says whether that worked.
    explicit ServerCertificates(const QString& folder);

    bool Valid() const { return valid_; }
    // The authority's certificate, as a trust file.
    QString Authority() const { return Path(QStringLiteral("ca.pem")); }
    // A certificate for 127.0.0.1 with a key of its own, signed by the authority, kept as
    // NAME.pem and NAME.key; its SHA-256 fingerprint as openssl prints it, empty on failure.
    QString Issue(const QString& name);
    // Xvnc's arguments that serve the certificate issued as name.
    QStringList XvncArguments(const QString& name) const;

private:
    QString Path(const QString& name) const;
    bool OpenSsl(const QStringList& arguments, QByteArray* output = nullptr);

    QString folder_;
    bool valid_ = false;
};
