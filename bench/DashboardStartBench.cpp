// Start-up of the real main window with 10 and with 1,000 stored sessions, and the memory that each
// card costs. Every start is a process of its own (this program run with "--start FILE"), so a
// start pays for everything a user's start pays for and its resident size is its own. Prints
//   start 1000 / start 10 = X   (goal: at most 2)
//   memory per card = Y KB      (goal: at most 50)
// Runs off screen unless QT_QPA_PLATFORM says otherwise.

#include "IniFile.h"
#include "SettingsManager.h"
#include "TMainForm.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr int FewSessions = 10;
constexpr int ManySessions = 1000;
constexpr double StartGoal = 2.0;
constexpr double MemoryGoalKb = 50.0;

// The sessions a user who looks after many machines keeps: names and addresses of different
// lengths, some behind a repeater, some view-only or enciphered.
void WriteSettings(const QString& path, int sessions) {
    IniFile ini(path);
    ini.WriteString(SettingsManager::ThemeSection, QStringLiteral("theme"),
                    QStringLiteral("Windows10"));
    for (int i = 0; i < sessions; ++i) {
        const QString n = QString::number(i);
        const QString section =
            (i % 3 == 0 ? QStringLiteral("Branch office workstation ") : QStringLiteral("PC ")) + n;
        // Numeric loopback addresses: the poll thread's probes stay on this machine and no name
        // is looked up.
        ini.WriteString(section, QStringLiteral("host"),
                        QStringLiteral("127.%1.%2.%3:5901")
                            .arg(i / 62500 + 1)
                            .arg(i / 250 % 250)
                            .arg(i % 250 + 1));
        ini.WriteString(section, QStringLiteral("repeater"), QStringLiteral("127.0.0.1:5500"));
        ini.WriteString(section, QStringLiteral("useRepeater"), QString::number(i % 4 == 0));
        ini.WriteString(section, QStringLiteral("viewOnly"), QString::number(i % 2));
        ini.WriteString(section, QStringLiteral("useEncryption"), QString::number(i % 5 == 0));
    }
    ini.UpdateFile();
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The child: start as main() does, show the window, and once its first expose has been handled
// (the whole dashboard is painted then) report the resident size and end.
int Start(int argc, char* argv[], const QString& settingsFile) {
    QApplication application(argc, argv);
    SettingsManager::SetDefaultFileName(settingsFile);
    VisualStyles::Apply(QStringLiteral("Windows10 Blue"));
    TMainForm mainForm;
    mainForm.resize(1126, 637);
    mainForm.show();
    while (!mainForm.windowHandle() || !mainForm.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    std::printf("painted %ld\n", ResidentKb());
    std::fflush(stdout);
    return 0;
}

struct Measure {
    double seconds;
    long residentKb;
};

Measure RunStart(const QString& program, const QString& settingsFile) {
    QProcess child;
    // The off-screen platform warns about window hints it cannot honour, once per window.
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(program, {QStringLiteral("--start"), settingsFile});
    if (!child.waitForStarted(-1))
        return {-1, -1};
    while (!child.canReadLine() && child.waitForReadyRead(-1)) {
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QByteArray line = child.readLine().trimmed();
    child.waitForFinished(-1);
    if (!line.startsWith("painted "))
        return {-1, -1};
    return {seconds, line.mid(8).toLong()};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && QByteArray(argv[1]) == "--start")
        return Start(argc, argv, QString::fromLocal8Bit(argv[2]));

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString none = dir.filePath(QStringLiteral("none.INI"));
    const QString few = dir.filePath(QStringLiteral("few.INI"));
    const QString many = dir.filePath(QStringLiteral("many.INI"));
    WriteSettings(none, 0);
    WriteSettings(few, FewSessions);
    WriteSettings(many, ManySessions);

    const QString program = QCoreApplication::applicationFilePath();
    std::vector<double> fewTimes, manyTimes, emptyKb, manyKb;
    // Interleaved, so that a machine that slows down in the middle slows both alike.
    for (int round = 0; round < Rounds; ++round) {
        const Measure empty = RunStart(program, none);
        const Measure small = RunStart(program, few);
        const Measure large = RunStart(program, many);
        if (empty.seconds < 0 || small.seconds < 0 || large.seconds < 0) {
            std::cerr << "a start did not report a painted window\n";
            return 1;
        }
        emptyKb.push_back(empty.residentKb);
        fewTimes.push_back(small.seconds);
        manyTimes.push_back(large.seconds);
        manyKb.push_back(large.residentKb);
        std::printf(
            "round %d: start 10 %.3f s, start 1000 %.3f s, resident 0 / 1000: %ld / %ld KB\n",
            round + 1, small.seconds, large.seconds, empty.residentKb, large.residentKb);
    }
    const double ratio = Median(manyTimes) / Median(fewTimes);
    const double perCard = (Median(manyKb) - Median(emptyKb)) / ManySessions;
    std::printf("start 1000 / start 10 = %.2f   (goal: at most %.0f)\n", ratio, StartGoal);
    std::printf("memory per card = %.1f KB   (goal: at most %.0f KB)\n", perCard, MemoryGoalKb);
    return 0;
}
