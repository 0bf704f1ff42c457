#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

typedef struct gnutls_session_int* gnutls_session_t;

// Decides about a server certificate that the trust anchors do not vouch for, the way a careful
// client does: a certificate kept for the host dialled (GnuTLS's known-hosts file, the format
// TigerVNC's viewer uses too) is accepted; one that differs from the kept one is refused with no
// way past it but removing the kept line; any other is shown to the user once, who may connect
// once, trust it always (it is kept) or cancel. A known-hosts file that is a symbolic link, belongs
// to another user or can be written by others is refused, naming it, and nothing is added to it;
// its folder is made for the user alone (0700).
//
// libvncclient verifies a VeNCrypt X.509 certificate against the trust file it is given and the
// host name, through GnuTLS calls it makes through its procedure linkage table; the viewer's own
// definitions of those two calls reach the trust installed on the calling thread, and change
// nothing where none is installed. One trust per connection thread; it is used on that thread
// alone, and Ask runs there too.
class CertificateTrust {
public:
    enum class Answer { Cancel, ConnectOnce, AlwaysTrust };

    struct Certificate {
        QString host;
        QString subject;
        QString issuer;
        QDateTime validFrom;
        QDateTime validUntil;
        // SHA-256 of the certificate, as pairs of hex digits joined by colons.
        QString sha256;

        bool operator==(const Certificate&) const = default;
    };

    using Ask = std::function<Answer(const Certificate&)>;

    CertificateTrust(QString host, QString knownHostsFile, Ask ask);
    ~CertificateTrust();
    CertificateTrust(const CertificateTrust&) = delete;
    CertificateTrust& operator=(const CertificateTrust&) = delete;

    // Makes this trust decide for the calling thread's connections until it is destroyed.
    void InstallOnThisThread();

    // Why the server's certificate was refused, fit to show; empty when it was not refused here.
    QString Refusal() const { return refusal_; }

    // The file GnuTLS keeps trusted hosts in: x509_known_hosts in the program's folder under
    // $XDG_STATE_HOME (by default ~/.local/state).
    static QString DefaultKnownHostsFile();

    // For the GnuTLS calls: true when the session's certificate, not vouched for by the anchors,
    // is accepted; also true for the host-name check of a certificate accepted so.
    bool Decide(gnutls_session_t session);
    bool Accepted() const { return accepted_; }

private:
    QString host_;
    QString knownHostsFile_;
    Ask ask_;
    QString refusal_;
    bool accepted_ = false;
};
