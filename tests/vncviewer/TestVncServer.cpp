#include "TestVncServer.h"

#include "LoopbackSocket.h"
#include "WaitUntil.h"

using namespace std::chrono_literals;

TestVncServer::TestVncServer(const QStringList& arguments)
    : arguments_(arguments) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

TestVncServer::~TestVncServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

bool TestVncServer::Start() {
    // A port found free can be taken before the server binds it: another try takes another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = LoopbackSocket::FreeTcpPort();
        output_.clear();
        process_.start(QStringLiteral(CORVISTO_TEST_VNC_SERVER_PATH),
                       QStringList{QStringLiteral("--port"), QString::number(port_)} + arguments_);
        if (WaitForLine(QStringLiteral("ready %1").arg(port_))) {
            return true;
        }
        process_.kill();
        process_.waitForFinished(3000);
    }
    return false;
}

QString TestVncServer::Address() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString TestVncServer::Output() {
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
}

bool TestVncServer::WaitForLine(const QString& line) {
    return WaitUntil(
               [&] {
                   return Output().split(u'\n').contains(line) ||
                          process_.state() == QProcess::NotRunning;
               },
               5s) &&
           Output().split(u'\n').contains(line);
}
