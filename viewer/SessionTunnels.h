#pragma once

#include "SessionRecord.h"
#include "SshTunnel.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// The tunnels being built for sessions that open through an SSH gateway, one per session: ssh
// found along PATH, our askpass program where the viewer is found, the sockets in the user's
// runtime folder, ssh's questions asked in a TAskpassDialog over dialogParent. A configuration
// file named by CORVISTO_SSH_CONFIG replaces ~/.ssh/config.
//
// A tunnel is handed on once it is ready or has failed, and from then on belongs to whoever took
// it; one still being built ends with this object. UI thread only.
class SessionTunnels : public QObject {
    Q_OBJECT

public:
    // Takes the tunnel, ready or failed.
    using Settled = std::function<void(SshTunnel* tunnel)>;

    explicit SessionTunnels(QWidget* dialogParent);

    bool Building(const QString& name) const { return building_.contains(name); }
    // Starts the tunnel of the session named name, read from record; settled follows, never from
    // within this call.
    void Build(const QString& name, const SessionRecord& record, const Settled& settled);

    // What a tunnel of the session is set up with.
    static SshTunnel::Setup SetupFor(const QString& name, const SessionRecord& record,
                                     QWidget* dialogParent);

private:
    QWidget* dialogParent_;
    QHash<QString, SshTunnel*> building_;
};
