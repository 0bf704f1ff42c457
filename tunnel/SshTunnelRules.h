#pragma once

#include "SshGateway.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The rules of a session's tunnel through OpenSSH's own ssh, free of processes and screens:
// - the forward's far end, read from the session's VNC address on the gateway's side;
// - ssh's argument vector (no shell ever reads it), a forward from a Unix socket of the user's own
//   to that far end and nothing else: no TCP port opens on this machine;
// - the private folder the socket lives in, and when ssh's socket is listening;
// - what ssh wrote on standard error that the user is to read when the tunnel fails.
class SshTunnelRules {
public:
    // The far end as ssh's -L takes it: "host:port" (5900 without a port), "[v6 address]:port",
    // or a path on the gateway beginning with "/" (a VNC server's Unix socket, as Xvnc's
    // -rfbunixpath makes). Nothing for an empty address, one with blanks or control characters,
    // a path holding ":" (which -L would split at) or a port that is not 1 to 65535.
    static std::optional<QString> RemoteEnd(const QString& vncAddress);

    // ssh's arguments, program word left out: no command, the one forward, a connection sharing
    // and no local command that would outlive the tab or the forward. A config file, when given,
    // replaces ~/.ssh/config (-F).
    static QStringList Arguments(const SshGateway& gateway, const QString& remoteEnd,
                                 const QString& socketPath, const QString& configFile = {});

    // The folder of the tunnels' sockets and askpass channels, in the user's runtime folder.
    static QString SocketFolder(const QString& runtimeFolder);
    // Makes folder (and no parent) for its owner alone, or takes one that exists when it is this
    // user's own and no one else's to enter (mode 0700 is set again). Empty on success, else why
    // not.
    static QString PreparePrivateFolder(const QString& folder);

    // The parent's process id in a /proc/PID/stat text, whose program name (in parentheses) may
    // hold blanks and parentheses of its own; nothing for a text that is none.
    static std::optional<qint64> ParentInStat(const QByteArray& stat);

    // Whether /proc/net/unix, as given, lists a listening socket bound at path.
    static bool Listening(const QByteArray& procNetUnix, const QByteArray& path);

    // The line of ssh's standard error that says why the tunnel failed: its last line that is not
    // only news (a host key it added, the frame of a warning); a changed host key's warning is
    // named before it. Empty when ssh said nothing of use.
    static QString FailureText(const QStringList& lines);
    // A line by which ssh says that a connection through the forward failed on the gateway's side
    // (the VNC address could not be reached from there).
    static bool IsForwardFailure(const QString& line);

    SshTunnelRules() = delete;
};
