#include "ServerCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

QString ServerCertificates::MissingTool() {
    return QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()
               ? QStringLiteral("openssl")
               : QString();
}

ServerCertificates::ServerCertificates(const QString& folder)
    : folder_(folder) {
    valid_ = OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                      "/CN=Corvisto Test CA"});
}

QString ServerCertificates::Path(const QString& name) const {
    return QDir(folder_).filePath(name);
}

bool ServerCertificates::OpenSsl(const QStringList& arguments, QByteArray* output) {
    QProcess process;
    process.setWorkingDirectory(folder_);
    process.start(QStringLiteral("openssl"), arguments);
    const bool ok = process.waitForFinished(30000) && process.exitCode() == 0;
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    EXPECT_TRUE(ok) << process.readAllStandardError().toStdString();
    return ok;
}

QString ServerCertificates::Issue(const QString& name) {
    QFile extensions(Path(QStringLiteral("san.ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return {};
    extensions.write("subjectAltName=IP:127.0.0.1\n");
    extensions.close();
    const QString key = name + QStringLiteral(".key");
    const QString request = name + QStringLiteral(".csr");
    const QString pem = name + QStringLiteral(".pem");
    QByteArray fingerprint;
    if (!OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1"}) ||
        !OpenSsl({"x509", "-req", "-in", request, "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", "san.ext"}) ||
        !OpenSsl({"x509", "-in", pem, "-noout", "-fingerprint", "-sha256"}, &fingerprint))
        return {};
    return QString::fromLatin1(fingerprint.trimmed()).section(u'=', 1);
}

QStringList ServerCertificates::XvncArguments(const QString& name) const {
    return {QStringLiteral("-X509Cert"), Path(name + QStringLiteral(".pem")),
            QStringLiteral("-X509Key"), Path(name + QStringLiteral(".key"))};
}
