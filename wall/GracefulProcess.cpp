#include "GracefulProcess.h"

GracefulProcess::GracefulProcess(std::chrono::milliseconds grace, QObject* parent)
    : QProcess(parent)
    , grace_(grace) {}

GracefulProcess::~GracefulProcess() {
    if (state() == QProcess::NotRunning)
        return;
    closeWriteChannel();
    if (!waitForFinished(static_cast<int>(grace_.count()))) {
        kill();
        waitForFinished(static_cast<int>(grace_.count()));
    }
}
