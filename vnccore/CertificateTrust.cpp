#include "CertificateTrust.h"

#include "PrivatePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <array>
#include <dlfcn.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local CertificateTrust* Installed = nullptr;

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

QString Distinguished(int (*read)(gnutls_x509_crt_t, gnutls_datum_t*), gnutls_x509_crt_t crt) {
    gnutls_datum_t text{};
    if (read(crt, &text) != GNUTLS_E_SUCCESS)
        return {};
    const QString result = QString::fromUtf8(reinterpret_cast<const char*>(text.data),
                                             static_cast<qsizetype>(text.size));
    gnutls_free(text.data);
    return result;
}

CertificateTrust::Certificate Describe(const QString& host, const gnutls_datum_t& der) {
    CertificateTrust::Certificate info;
    info.host = host;
    gnutls_x509_crt_t crt = nullptr;
    if (gnutls_x509_crt_init(&crt) != GNUTLS_E_SUCCESS)
        return info;
    if (gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER) == GNUTLS_E_SUCCESS) {
        info.subject = Distinguished(gnutls_x509_crt_get_dn2, crt);
        info.issuer = Distinguished(gnutls_x509_crt_get_issuer_dn2, crt);
        info.validFrom = QDateTime::fromSecsSinceEpoch(gnutls_x509_crt_get_activation_time(crt));
        info.validUntil = QDateTime::fromSecsSinceEpoch(gnutls_x509_crt_get_expiration_time(crt));
        std::array<unsigned char, 32> digest{};
        size_t size = digest.size();
        if (gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA256, digest.data(), &size) ==
            GNUTLS_E_SUCCESS) {
            info.sha256 = QByteArray(reinterpret_cast<const char*>(digest.data()),
                                     static_cast<qsizetype>(size))
                              .toHex(':')
                              .toUpper();
        }
    }
    gnutls_x509_crt_deinit(crt);
    return info;
}

// Why the known-hosts file may not be used: empty when it is the user's own, or not there yet. A
// line that another user could write there would make the viewer accept their certificate.
QString Unusable(const QString& knownHostsFile) {
    const PrivatePath::Verdict verdict = PrivatePath::Check(knownHostsFile, S_IFREG, 022);
    if (verdict == PrivatePath::Verdict::Own || verdict == PrivatePath::Verdict::Missing)
        return {};
    return QStringLiteral("the known-hosts file %1 %2, so it is not used")
        .arg(knownHostsFile, PrivatePath::Describe(verdict));
}

bool Keep(const QString& knownHostsFile, const QString& host, const gnutls_datum_t& certificate) {
    const QFileInfo file(knownHostsFile);
    // The state folder is the user's alone, so that nobody else can put a file or a link there
    // between the checks and GnuTLS's own open.
    const QString folder = file.absolutePath();
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()) ||
        PrivatePath::MakeFolder(folder) != PrivatePath::Verdict::Own)
        return false;
    const QByteArray path = QFile::encodeName(knownHostsFile);
    // GnuTLS appends under the process's umask; made first, the file is its owner's alone.
    const int created =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created < 0)
        return false;
    ::close(created);
    const QByteArray name = host.toUtf8();
    return gnutls_store_pubkey(path.constData(), nullptr, name.constData(), nullptr,
                               GNUTLS_CRT_X509, &certificate, 0, 0) == GNUTLS_E_SUCCESS;
}

} // namespace

// libvncclient's verify callback asks this first; a certificate the anchors reject gets a second
// look here.
extern "C" int gnutls_certificate_verify_peers2(gnutls_session_t session, unsigned int* status) {
    using Verify = int (*)(gnutls_session_t, unsigned int*);
    static const auto library = Next<Verify>("gnutls_certificate_verify_peers2");
    if (library == nullptr)
        return GNUTLS_E_INTERNAL_ERROR;
    const int result = library(session, status);
    if (result == GNUTLS_E_SUCCESS && *status != 0 && Installed != nullptr &&
        Installed->Decide(session))
        *status = 0;
    return result;
}

// The user accepted this very certificate for the host dialled, whatever names it carries.
extern "C" unsigned gnutls_x509_crt_check_hostname(gnutls_x509_crt_t crt, const char* hostname) {
    using Check = unsigned (*)(gnutls_x509_crt_t, const char*);
    static const auto library = Next<Check>("gnutls_x509_crt_check_hostname");
    const unsigned matches = library != nullptr ? library(crt, hostname) : 0;
    return matches != 0 || (Installed != nullptr && Installed->Accepted()) ? 1 : 0;
}

// libvncclient 0.9.14 makes certificate credentials for each X.509 connection and never frees them
// (the whole trust store, parsed, every time): they go with the session they were set on.
extern "C" void gnutls_deinit(gnutls_session_t session) {
    using Deinit = void (*)(gnutls_session_t);
    static const auto library = Next<Deinit>("gnutls_deinit");
    void* credentials = nullptr;
    const bool left =
        Installed != nullptr &&
        gnutls_credentials_get(session, GNUTLS_CRD_CERTIFICATE, &credentials) == GNUTLS_E_SUCCESS &&
        credentials != nullptr;
    if (library != nullptr)
        library(session);
    if (left)
        gnutls_certificate_free_credentials(
            static_cast<gnutls_certificate_credentials_t>(credentials));
}

CertificateTrust::CertificateTrust(QString host, QString knownHostsFile, Ask ask)
    : host_(std::move(host))
    , knownHostsFile_(std::move(knownHostsFile))
    , ask_(std::move(ask)) {}

CertificateTrust::~CertificateTrust() {
    if (Installed == this)
        Installed = nullptr;
}

void CertificateTrust::InstallOnThisThread() {
    Installed = this;
}

QString CertificateTrust::DefaultKnownHostsFile() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/corvisto-manager/x509_known_hosts");
}

bool CertificateTrust::Decide(gnutls_session_t session) {
    unsigned int count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    if (chain == nullptr || count == 0) {
        refusal_ = QStringLiteral("the server showed no certificate");
        return false;
    }
    if (const QString unusable = Unusable(knownHostsFile_); !unusable.isEmpty()) {
        refusal_ = unusable;
        return false;
    }
    const QByteArray file = QFile::encodeName(knownHostsFile_);
    const QByteArray host = host_.toUtf8();
    const int kept = gnutls_verify_stored_pubkey(file.constData(), nullptr, host.constData(),
                                                 nullptr, GNUTLS_CRT_X509, &chain[0], 0);
    if (kept == GNUTLS_E_SUCCESS) {
        accepted_ = true;
        return true;
    }
    if (kept == GNUTLS_E_CERTIFICATE_KEY_MISMATCH) {
        refusal_ = QStringLiteral("the certificate of %1 is not the one kept for it, which may "
                                  "mean that someone is in between; if the server's certificate "
                                  "was changed on purpose, remove the line of %1 from %2")
                       .arg(host_, knownHostsFile_);
        return false;
    }
    const Answer answer = ask_ ? ask_(Describe(host_, chain[0])) : Answer::Cancel;
    if (answer == Answer::Cancel) {
        refusal_ = QStringLiteral("the certificate of %1 is not trusted, and it was not accepted")
                       .arg(host_);
        return false;
    }
    if (answer == Answer::AlwaysTrust && !Keep(knownHostsFile_, host_, chain[0])) {
        refusal_ = QStringLiteral("the certificate of %1 could not be kept in %2")
                       .arg(host_, knownHostsFile_);
        return false;
    }
    accepted_ = true;
    return true;
}
