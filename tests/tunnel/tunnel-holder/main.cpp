// Holds one tunnel as the manager would, for a test that kills it: prints ssh's process id once
// the tunnel is ready (0 when it failed), then waits to be killed.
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
        std::printf("%lld\n", static_cast<long long>(tunnel.ProcessId()));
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
