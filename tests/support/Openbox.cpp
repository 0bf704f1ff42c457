#include "Openbox.h"

#include "WaitUntil.h"
#include "X11Probe.h"

#include <QStandardPaths>

namespace {

constexpr auto TakeOverTimeout = std::chrono::seconds(10);
constexpr int StopTimeoutMs = 5000;

} // namespace

std::unique_ptr<Openbox> Openbox::Start(QString& whyNot) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty()) {
        whyNot = QStringLiteral("openbox is not installed");
        return nullptr;
    }
    X11Probe probe;
    if (probe.WindowManagerRuns()) {
        whyNot = QStringLiteral("another window manager already runs on this display");
        return nullptr;
    }
    std::unique_ptr<Openbox> openbox(new Openbox);
    // Its complaints about a missing menu or theme are no concern of the tests.
    openbox->process_.setStandardOutputFile(QProcess::nullDevice());
    openbox->process_.setStandardErrorFile(QProcess::nullDevice());
    openbox->process_.start(program, {QStringLiteral("--sm-disable")});
    if (!openbox->process_.waitForStarted()) {
        whyNot = QStringLiteral("openbox did not start: ") + openbox->process_.errorString();
        return nullptr;
    }
    if (!WaitUntil([&] { return probe.WindowManagerRuns(); }, TakeOverTimeout)) {
        whyNot = QStringLiteral("openbox did not take over the display in time");
        return nullptr;
    }
    // openbox takes the display before its event loop runs, and a map request that comes in
    // between may wait for its next event. It is ready once it has framed a window of ours, which
    // each root property change wakes it to look at.
    const NativeWindow canary = probe.MapTopLevel();
    const bool managing = WaitUntil(
        [&] {
            probe.TouchRoot();
            return probe.Managed(canary);
        },
        TakeOverTimeout);
    probe.Destroy(canary);
    if (!managing) {
        whyNot = QStringLiteral("openbox did not manage a window in time");
        return nullptr;
    }
    return openbox;
}

Openbox::~Openbox() {
    process_.terminate();
    if (!process_.waitForFinished(StopTimeoutMs)) {
        process_.kill();
        process_.waitForFinished();
    }
}
