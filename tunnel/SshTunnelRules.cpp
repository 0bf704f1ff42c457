#include "SshTunnelRules.h"

#include "AddressText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint16 VncPort = 5900;
// __SO_ACCEPTCON in the flags column of /proc/net/unix: the socket listens.
constexpr unsigned long ListeningFlag = 0x10000;

QString WithoutFrame(const QString& line) {
    QString text = line.trimmed();
    while (text.startsWith(u'@'))
        text.remove(0, 1);
    while (text.endsWith(u'@'))
        text.chop(1);
    return text.trimmed();
}

} // namespace

std::optional<QString> SshTunnelRules::RemoteEnd(const QString& vncAddress) {
    const QString address = vncAddress.trimmed();
    if (address.isEmpty() || AddressText::HasBlankOrControl(address))
        return std::nullopt;
    if (address.startsWith(u'/')) {
        if (address.contains(u':'))
            return std::nullopt;
        return address;
    }
    const std::optional<AddressText> split = AddressText::Split(address);
    if (!split || split->host.isEmpty())
        return std::nullopt;
    const std::optional<quint16> port =
        split->port.isNull() ? std::optional<quint16>(VncPort) : AddressText::Port(split->port);
    if (!port)
        return std::nullopt;
    const QString host = split->host.contains(u':') ? u'[' + split->host + u']' : split->host;
    return host + u':' + QString::number(*port);
}

QStringList SshTunnelRules::Arguments(const SshGateway& gateway, const QString& remoteEnd,
                                      const QString& socketPath, const QString& configFile) {
    // Options on the command line come before any configuration file's, so these hold whatever
    // ~/.ssh/config says: a forward that cannot be set up ends ssh rather than leaving it without
    // one; a stale socket of a killed run is replaced; the socket is the user's alone; no shared
    // connection, whose master would outlive the tab; a gateway that stops answering is noticed.
    QStringList arguments{u"-N"_qs,
                          u"-o"_qs,
                          u"ExitOnForwardFailure=yes"_qs,
                          u"-o"_qs,
                          u"StreamLocalBindUnlink=yes"_qs,
                          u"-o"_qs,
                          u"StreamLocalBindMask=0177"_qs,
                          u"-o"_qs,
                          u"ControlMaster=no"_qs,
                          u"-o"_qs,
                          u"ControlPath=none"_qs,
                          u"-o"_qs,
                          u"PermitLocalCommand=no"_qs,
                          u"-o"_qs,
                          u"ServerAliveInterval=15"_qs,
                          u"-o"_qs,
                          u"ServerAliveCountMax=3"_qs,
                          u"-o"_qs,
                          u"ConnectTimeout=20"_qs};
    if (!configFile.isEmpty())
        arguments << u"-F"_qs << configFile;
    if (!gateway.user.isEmpty())
        arguments << u"-l"_qs << gateway.user;
    if (gateway.port != 0)
        arguments << u"-p"_qs << QString::number(gateway.port);
    arguments << u"-L"_qs << socketPath + u':' + remoteEnd;
    arguments << u"--"_qs << gateway.host;
    return arguments;
}

QString SshTunnelRules::SocketFolder(const QString& runtimeFolder) {
    return QDir(runtimeFolder).filePath(u"corvisto-manager"_qs);
}

QString SshTunnelRules::PreparePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0)
        return {};
    if (errno != EEXIST)
        return u"The folder %1 cannot be made: %2."_qs.arg(
            folder, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return u"The folder %1 is not a folder of this user's own."_qs.arg(folder);
    if ((status.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return u"The folder %1 cannot be made private: %2."_qs.arg(
            folder, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

std::optional<qint64> SshTunnelRules::ParentInStat(const QByteArray& stat) {
    // "PID (NAME) STATE PPID ...": the name ends at the last closing parenthesis.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool number = false;
    const qint64 parent = fields.at(1).toLongLong(&number);
    if (!number || parent < 0)
        return std::nullopt;
    return parent;
}

bool SshTunnelRules::Listening(const QByteArray& procNetUnix, const QByteArray& path) {
    // "Num: RefCount Protocol Flags Type St Inode Path"; the path is the rest of the line.
    for (const QByteArray& line : procNetUnix.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool number = false;
        const unsigned long flags = fields.at(3).toULong(&number, 16);
        if (!number || (flags & ListeningFlag) == 0)
            continue;
        qsizetype at = 0;
        for (int field = 0; field < 7; ++field) {
            while (at < line.size() && line.at(at) == ' ')
                ++at;
            while (at < line.size() && line.at(at) != ' ')
                ++at;
        }
        if (line.mid(at).trimmed() == path)
            return true;
    }
    return false;
}

QString SshTunnelRules::FailureText(const QStringList& lines) {
    bool keyChanged = false;
    QString last;
    for (const QString& line : lines) {
        const QString text = WithoutFrame(line);
        if (text.isEmpty() || text.startsWith(QLatin1String("Warning: Permanently added")))
            continue;
        if (text.contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED")))
            keyChanged = true;
        last = text;
    }
    const QString warning = u"WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!"_qs;
    if (keyChanged && !last.contains(QLatin1String("IDENTIFICATION HAS CHANGED")))
        return warning + u' ' + last;
    return last;
}

bool SshTunnelRules::IsForwardFailure(const QString& line) {
    static const QRegularExpression pattern(u"^channel \\d+: open failed: "_qs);
    return pattern.match(line.trimmed()).hasMatch();
}
