// The display that the test command starts for the window tests (start_xvfb in
// scripts/lib/process-groups.sh) serves one test after another: the last client of a test going,
// even one that ctest killed at its time limit, must leave it as it was for the next.
#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(TestDisplay, AClientKilledAsItsTestTimesOutLeavesTheDisplayAsItWasForTheNext) {
    // A root window property set by one client stands for what a display keeps; a server that
    // resets when its last client leaves drops it, and refuses clients while it resets.
    const QString script = QString::fromLatin1(R"script(
set -euo pipefail
runtime=$(mktemp -d)
source "$1"
start_xvfb 64x64x24
xprop -root -f CORVISTO_KEPT 8s -set CORVISTO_KEPT kept
xprop -root -spy CORVISTO_KEPT >/dev/null &
spy=$!
wait_for 50 test -n "$(xprop -root CORVISTO_KEPT)"
kill -KILL "$spy"
wait "$spy" || true
for round in 1 2 3; do xprop -root CORVISTO_KEPT; done
)script");
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QStringLiteral("bash"),
              {QStringLiteral("-c"), script, QStringLiteral("bash"),
               QStringLiteral(CORVISTO_SOURCE_DIR "/scripts/lib/process-groups.sh")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(run.readAllStandardOutput());
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("CORVISTO_KEPT(STRING) = \"kept\"")), 3)
        << output.toStdString();
}

} // namespace
