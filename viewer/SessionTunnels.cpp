#include "SessionTunnels.h"

#include "TAskpassDialog.h"
#include "ViewerProcess.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

SessionTunnels::SessionTunnels(QWidget* dialogParent)
    : dialogParent_(dialogParent) {}

SshTunnel::Setup SessionTunnels::SetupFor(const QString& name, const SessionRecord& record,
                                          QWidget* dialogParent) {
    SshTunnel::Setup setup;
    setup.gateway = record.sshGateway;
    setup.vncAddress = record.host;
    setup.runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    setup.askpassProgram = ViewerProcess::FindProgram(QStringLiteral("corvisto-askpass"),
                                                      QCoreApplication::applicationDirPath());
    setup.configFile = qEnvironmentVariable("CORVISTO_SSH_CONFIG");
    setup.ask = [parent = QPointer<QWidget>(dialogParent), name,
                 gateway = record.sshGateway](const SshQuestion& question) {
        return TAskpassDialog::Ask(parent, name, gateway, question);
    };
    return setup;
}

void SessionTunnels::Build(const QString& name, const SessionRecord& record,
                           const Settled& settled) {
    auto* tunnel = new SshTunnel(SetupFor(name, record, dialogParent_), this);
    building_.insert(name, tunnel);
    const auto settle = [this, name, tunnel, settled] {
        building_.remove(name);
        // What the tunnel reports later is for its new owner.
        tunnel->disconnect(this);
        tunnel->setParent(nullptr);
        settled(tunnel);
    };
    connect(tunnel, &SshTunnel::Ready, this, settle);
    connect(tunnel, &SshTunnel::Failed, this, settle);
    tunnel->Start();
}
