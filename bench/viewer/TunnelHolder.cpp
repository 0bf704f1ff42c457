// Holds one tunnel as the manager would, for a test that kills it and for the viewer benchmark's
// tunnelled rounds: prints ssh's process id and the tunnel's socket once the tunnel is ready (0 and
// nothing when it failed, saying why on standard error), then waits to be ended.
#include "SshTunnel.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: tunnel-holder GATEWAY VNC-ADDRESS RUNTIME-FOLDER CONFIG\n");
        return 2;
    }
    SshTunnel::Setup setup;
    setup.gateway = arguments.at(1);
    setup.vncAddress = arguments.at(2);
    setup.runtimeFolder = arguments.at(3);
    setup.configFile = arguments.at(4);
    setup.askpassProgram = QStringLiteral(CORVISTO_ASKPASS_PATH);
    setup.ask = [](const SshQuestion&) { return std::nullopt; };
    SshTunnel tunnel(setup);
    QObject::connect(&tunnel, &SshTunnel::Ready, [&tunnel] {
        std::printf("%lld %s\n", static_cast<long long>(tunnel.ProcessId()),
                    qPrintable(tunnel.SocketPath()));
        std::fflush(stdout);
    });
    QObject::connect(&tunnel, &SshTunnel::Failed, [&tunnel] {
        std::fprintf(stderr, "%s\n", qPrintable(tunnel.Failure()));
        std::printf("0\n");
        std::fflush(stdout);
    });
    tunnel.Start();
    return application.exec();
}
