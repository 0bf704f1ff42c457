// The real main window with 10, 1,000 and 10,000 stored sessions: its start to the painted
// dashboard, the memory each session costs, a key typed in the filter, a step of the mouse wheel
// and the processor time of an idle dashboard, also while a poll pass runs. Every measurement is a
// process of its own (this program run with "--start FILE", "--interact FILE [polling]" or
// "--idle FILE"), so a start pays for everything a user's start pays for and its resident size is
// its own. Prints
//   start 10000 / start 10 = X   (goal: at most 3)
//   start 1000 / start 10 = X    (goal: at most 1.5)
//   memory per session = Y KB    (goal: at most 5)
//   filter key ... = Z ms        (goal: at most 50, un-filtering all 10,000 included)
//   wheel step ... = Z ms        (goal: at most 20)
//   idle = P % of a core         (goal: at most 1)
//   start 10000 in 200 groups / start 10 = X   (goal: at most 3)
//   filter key with 10000 sessions in 200 groups = Z ms   (goal: at most 50)
//   collapsing or opening a group = Z ms        (goal: at most 50)
// ("--groups" measures only the grouped dashboard.)
// Every host is a numeric loopback address, so nothing leaves the machine. Runs off screen unless
// QT_QPA_PLATFORM says otherwise.

#include "CardPanel.h"
#include "IniFile.h"
#include "PaintWatch.h"
#include "SettingsManager.h"
#include "TGroupHeader.h"
#include "TMainForm.h"
#include "VisualStyles.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sys/resource.h>
#include <vector>

namespace {

// Starts take tens of milliseconds, so a busy machine moves single ones by half: the median of nine
// holds.
constexpr int Rounds = 9;
constexpr int FewSessions = 10;
constexpr int SomeSessions = 1000;
constexpr int ManySessions = 10000;
constexpr double ManyStartGoal = 3.0;
constexpr double SomeStartGoal = 1.5;
constexpr double MemoryGoalKb = 5.0;
constexpr double KeyGoalMs = 50.0;
constexpr double WheelGoalMs = 20.0;
constexpr double IdleGoalPercent = 1.0;
constexpr int WheelSteps = 12;
// Twenty sites of ten floors: 200 groups that hold sessions, under 20 that hold groups.
constexpr int Sites = 20;
constexpr int FloorsPerSite = 10;
constexpr double GroupGoalMs = 50.0;
constexpr int GroupRounds = 5;
// Long enough to hold the first poll pass (two seconds after the start) and the next one.
constexpr int IdleSeconds = 30;

// The sessions a user who looks after many machines keeps: names of different lengths, some behind
// a repeater, some view-only or enciphered, every address a loopback one.
// With groups, the sessions take turns among them, so that no group's sessions stand together in
// the file: the order the dashboard shows differs from the file's as much as it can.
void WriteSettings(const QString& path, int sessions, bool grouped = false) {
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
                        QStringLiteral("127.0.%1.%2:5901").arg(1 + i / 250).arg(1 + i % 250));
        ini.WriteString(section, QStringLiteral("repeater"), QStringLiteral("127.0.0.2:5500"));
        ini.WriteString(section, QStringLiteral("useRepeater"), QString::number(i % 4 == 0));
        ini.WriteString(section, QStringLiteral("viewOnly"), QString::number(i % 2));
        ini.WriteString(section, QStringLiteral("useEncryption"), QString::number(i % 5 == 0));
        if (grouped)
            ini.WriteString(section, QStringLiteral("group"),
                            QStringLiteral("Site %1/Floor %2")
                                .arg(i % (Sites * FloorsPerSite) / FloorsPerSite + 1)
                                .arg(i % FloorsPerSite + 1));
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

// The processor time of the whole process (who is RUSAGE_SELF) or of the calling thread
// (RUSAGE_THREAD).
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ShowPainted(TMainForm& mainForm) {
    mainForm.resize(1126, 637);
    mainForm.show();
    while (!mainForm.windowHandle() || !mainForm.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// The child: start as main() does, show the window, and once its first expose has been handled
// (the whole dashboard is painted then) report the resident size and end.
int Start(int argc, char* argv[], const QString& settingsFile) {
    QApplication application(argc, argv);
    SettingsManager::SetDefaultFileName(settingsFile);
    VisualStyles::Apply(QStringLiteral("Windows10 Blue"));
    TMainForm mainForm;
    ShowPainted(mainForm);
    std::printf("painted %ld\n", ResidentKb());
    std::fflush(stdout);
    return 0;
}

// The child: keys typed into the filter and wheel steps over the dashboard, each timed to the
// repainted dashboard; with polling, while poll passes run one after another.
int Interact(int argc, char* argv[], const QString& settingsFile, bool polling) {
    QApplication application(argc, argv);
    SettingsManager::SetDefaultFileName(settingsFile);
    if (polling) {
        PollThread::Timing timing;
        timing.firstWait = std::chrono::milliseconds(0);
        timing.step = std::chrono::milliseconds(10);
        timing.stepsBetweenPasses = 1;
        TMainForm::SetPollTiming(timing);
    }
    VisualStyles::Apply(QStringLiteral("Windows10 Blue"));
    TMainForm mainForm;
    ShowPainted(mainForm);
    auto* filter = mainForm.findChild<QLineEdit*>(QStringLiteral("edtFilter"));
    auto* scroll = mainForm.findChild<QAbstractScrollArea*>(QStringLiteral("ScrollBox1"));
    if (!filter || !scroll) {
        std::cerr << "no filter or scroll box\n";
        return 1;
    }
    PaintWatch watch(scroll);
    // "b" keeps the branch offices (a third), "x" after it nothing, and the two Backspaces bring
    // back the third, then all of them.
    const struct {
        Qt::Key key;
        const char* text;
        const char* name;
    } keys[] = {{Qt::Key_B, "b", "\"b\""},
                {Qt::Key_X, "x", "\"bx\""},
                {Qt::Key_Backspace, "", "back to \"b\""},
                {Qt::Key_Backspace, "", "back to all"}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& key : keys) {
            watch.Reset();
            QElapsedTimer timer;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, key.key, Qt::NoModifier,
                            QString::fromLatin1(key.text));
            QCoreApplication::sendEvent(filter, &press);
            QKeyEvent release(QEvent::KeyRelease, key.key, Qt::NoModifier,
                              QString::fromLatin1(key.text));
            QCoreApplication::sendEvent(filter, &release);
            std::printf("key %s %.2f\n", key.name, watch.WaitPainted(timer));
            std::fflush(stdout);
        }
    }
    for (int step = 0; step < WheelSteps; ++step) {
        watch.Reset();
        QWidget* viewport = scroll->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QElapsedTimer timer;
        timer.start();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        std::printf("wheel %.2f\n", watch.WaitPainted(timer));
        std::fflush(stdout);
    }
    return 0;
}

// The child: keys typed into the filter of a grouped dashboard, and its first group collapsed and
// opened again, each timed to the repainted dashboard.
int Groups(int argc, char* argv[], const QString& settingsFile) {
    QApplication application(argc, argv);
    SettingsManager::SetDefaultFileName(settingsFile);
    VisualStyles::Apply(QStringLiteral("Windows10 Blue"));
    TMainForm mainForm;
    ShowPainted(mainForm);
    auto* filter = mainForm.findChild<QLineEdit*>(QStringLiteral("edtFilter"));
    auto* scroll = mainForm.findChild<QAbstractScrollArea*>(QStringLiteral("ScrollBox1"));
    if (!filter || !scroll) {
        std::cerr << "no filter or scroll box\n";
        return 1;
    }
    PaintWatch watch(scroll);
    // "floor 1" matches by group alone, the first site's floor 1 and floor 10 of every site;
    // Backspace back to all.
    const QString typed = QStringLiteral("floor 1");
    for (int round = 0; round < 2; ++round) {
        for (int at = 0; at <= typed.size(); ++at) {
            const bool back = at == typed.size();
            watch.Reset();
            QElapsedTimer timer;
            timer.start();
            if (back)
                filter->clear();
            else
                filter->setText(typed.left(at + 1));
            std::printf("groupkey %s %.2f\n", back ? "all" : qPrintable(typed.left(at + 1)),
                        watch.WaitPainted(timer));
            std::fflush(stdout);
        }
    }
    for (int round = 0; round < GroupRounds; ++round) {
        for (const bool collapse : {true, false}) {
            TGroupHeader* header = nullptr;
            for (TGroupHeader* shown : mainForm.FlowPanel()->HeaderWidgets())
                if (shown->isVisible() && (!header || shown->y() < header->y()))
                    header = shown;
            if (!header) {
                std::cerr << "no group header in view\n";
                return 1;
            }
            watch.Reset();
            QElapsedTimer timer;
            timer.start();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10), QPointF(20, 10),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(header, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(20, 10),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(header, &release);
            std::printf("%s %.2f\n", collapse ? "collapse" : "open", watch.WaitPainted(timer));
            std::fflush(stdout);
        }
    }
    return 0;
}

// The child: the painted dashboard left alone, with the program's own poll timing.
int Idle(int argc, char* argv[], const QString& settingsFile) {
    QApplication application(argc, argv);
    SettingsManager::SetDefaultFileName(settingsFile);
    VisualStyles::Apply(QStringLiteral("Windows10 Blue"));
    TMainForm mainForm;
    ShowPainted(mainForm);
    const double process = CpuSeconds(RUSAGE_SELF);
    const double ui = CpuSeconds(RUSAGE_THREAD);
    QElapsedTimer timer;
    timer.start();
    QEventLoop idle;
    QTimer::singleShot(IdleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("idle-ui %.3f\n", 100.0 * (CpuSeconds(RUSAGE_THREAD) - ui) / seconds);
    std::printf("idle-all %.3f\n", 100.0 * (CpuSeconds(RUSAGE_SELF) - process) / seconds);
    std::fflush(stdout);
    return 0;
}

struct Measure {
    double seconds;
    long residentKb;
};

// Runs this program with arguments and returns the lines it printed, the time to its first one
// in seconds through firstLine.
QList<QByteArray> RunChild(const QStringList& arguments, double* firstLine = nullptr) {
    QProcess child;
    // The off-screen platform warns about window hints it cannot honour, once per window.
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted(-1))
        return {};
    while (!child.canReadLine() && child.waitForReadyRead(-1)) {
    }
    if (firstLine)
        *firstLine = timer.nsecsElapsed() / 1e9;
    child.waitForFinished(-1);
    return child.readAllStandardOutput().split('\n');
}

Measure RunStart(const QString& settingsFile) {
    double seconds = -1;
    const QList<QByteArray> lines = RunChild({QStringLiteral("--start"), settingsFile}, &seconds);
    const QByteArray line = lines.value(0).trimmed();
    if (!line.startsWith("painted "))
        return {-1, -1};
    return {seconds, line.mid(8).toLong()};
}

// Values of the lines that start with prefix, in their order.
std::vector<double> ValuesOf(const QList<QByteArray>& lines, const QByteArray& prefix) {
    std::vector<double> values;
    for (const QByteArray& line : lines)
        if (line.startsWith(prefix))
            values.push_back(line.mid(line.lastIndexOf(' ') + 1).toDouble());
    return values;
}

bool ReportInteraction(const QString& settingsFile, bool polling) {
    QStringList arguments{QStringLiteral("--interact"), settingsFile};
    if (polling)
        arguments.append(QStringLiteral("polling"));
    const QList<QByteArray> lines = RunChild(arguments);
    const char* during = polling ? ", during poll passes" : "";
    const std::vector<double> wheel = ValuesOf(lines, "wheel ");
    const std::vector<double> keys = ValuesOf(lines, "key ");
    if (wheel.empty() || keys.empty()) {
        std::cerr << "the interaction child reported nothing\n";
        return false;
    }
    for (const QByteArray& line : lines)
        if (line.startsWith("key "))
            std::printf("  %s%s: %s ms\n", line.left(line.lastIndexOf(' ')).constData(), during,
                        line.mid(line.lastIndexOf(' ') + 1).constData());
    const std::vector<double> unfilter = ValuesOf(lines, "key back to all ");
    std::printf("filter key with %d sessions%s = %.1f ms at most, un-filtering all %.1f ms at "
                "most   (goal: at most %.0f ms)\n",
                ManySessions, during, Max(keys), Max(unfilter), KeyGoalMs);
    std::printf("wheel step with %d sessions%s = %.1f / %.1f / %.1f ms min / median / max   "
                "(goal: at most %.0f ms)\n",
                ManySessions, during, *std::min_element(wheel.begin(), wheel.end()), Median(wheel),
                Max(wheel), WheelGoalMs);
    return true;
}

// Starts with 10 sessions and with 10,000 in groups, interleaved, and prints their ratio.
bool ReportGroupedStart(const QString& few, const QString& grouped) {
    std::vector<double> fewTimes, groupedTimes;
    for (int round = 0; round < Rounds; ++round) {
        const Measure small = RunStart(few);
        const Measure large = RunStart(grouped);
        if (small.seconds < 0 || large.seconds < 0) {
            std::cerr << "a start did not report a painted window\n";
            return false;
        }
        fewTimes.push_back(small.seconds);
        groupedTimes.push_back(large.seconds);
        std::printf("round %d: start 10 %.3f s, start 10000 in %d groups %.3f s\n", round + 1,
                    small.seconds, Sites * FloorsPerSite, large.seconds);
    }
    std::printf("start 10000 in %d groups / start 10 = %.2f   (goal: at most %.1f)\n",
                Sites * FloorsPerSite, Median(groupedTimes) / Median(fewTimes), ManyStartGoal);
    std::fflush(stdout);
    return true;
}

bool ReportGroups(const QString& settingsFile) {
    const QList<QByteArray> lines = RunChild({QStringLiteral("--groups"), settingsFile});
    const std::vector<double> keys = ValuesOf(lines, "groupkey ");
    const std::vector<double> collapse = ValuesOf(lines, "collapse ");
    const std::vector<double> open = ValuesOf(lines, "open ");
    if (keys.empty() || collapse.empty() || open.empty()) {
        std::cerr << "the groups child reported nothing\n";
        return false;
    }
    for (const QByteArray& line : lines)
        if (line.startsWith("groupkey "))
            std::printf("  filter %s ms\n", line.mid(9).constData());
    std::printf("filter key with %d sessions in %d groups = %.1f / %.1f ms median / max   (goal: "
                "at most %.0f ms)\n",
                ManySessions, Sites * FloorsPerSite, Median(keys), Max(keys), KeyGoalMs);
    std::printf("collapsing a group = %.1f / %.1f ms median / max, opening it = %.1f / %.1f ms   "
                "(goal: at most %.0f ms)\n",
                Median(collapse), Max(collapse), Median(open), Max(open), GroupGoalMs);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && QByteArray(argv[1]) == "--start")
        return Start(argc, argv, QString::fromLocal8Bit(argv[2]));
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "--interact")
        return Interact(argc, argv, QString::fromLocal8Bit(argv[2]), argc == 4);
    if (argc == 3 && QByteArray(argv[1]) == "--idle")
        return Idle(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--groups")
        return Groups(argc, argv, QString::fromLocal8Bit(argv[2]));
    const bool groupsOnly = argc == 2 && QByteArray(argv[1]) == "--groups";

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString none = dir.filePath(QStringLiteral("none.INI"));
    const QString few = dir.filePath(QStringLiteral("few.INI"));
    const QString some = dir.filePath(QStringLiteral("some.INI"));
    const QString many = dir.filePath(QStringLiteral("many.INI"));
    WriteSettings(none, 0);
    WriteSettings(few, FewSessions);
    WriteSettings(some, SomeSessions);
    WriteSettings(many, ManySessions);
    const QString grouped = dir.filePath(QStringLiteral("grouped.INI"));
    WriteSettings(grouped, ManySessions, true);
    if (groupsOnly)
        return ReportGroupedStart(few, grouped) && ReportGroups(grouped) ? 0 : 1;

    std::vector<double> fewTimes, someTimes, manyTimes, emptyKb, manyKb;
    // Interleaved, so that a machine that slows down in the middle slows all alike.
    for (int round = 0; round < Rounds; ++round) {
        const Measure empty = RunStart(none);
        const Measure small = RunStart(few);
        const Measure middle = RunStart(some);
        const Measure large = RunStart(many);
        if (empty.seconds < 0 || small.seconds < 0 || middle.seconds < 0 || large.seconds < 0) {
            std::cerr << "a start did not report a painted window\n";
            return 1;
        }
        emptyKb.push_back(empty.residentKb);
        fewTimes.push_back(small.seconds);
        someTimes.push_back(middle.seconds);
        manyTimes.push_back(large.seconds);
        manyKb.push_back(large.residentKb);
        std::printf("round %d: start 10 %.3f s, start 1000 %.3f s, start 10000 %.3f s, resident "
                    "0 / 10000: %ld / %ld KB\n",
                    round + 1, small.seconds, middle.seconds, large.seconds, empty.residentKb,
                    large.residentKb);
    }
    const double perSession = (Median(manyKb) - Median(emptyKb)) / ManySessions;
    std::printf("start 10000 / start 10 = %.2f   (goal: at most %.1f)\n",
                Median(manyTimes) / Median(fewTimes), ManyStartGoal);
    std::printf("start 1000 / start 10 = %.2f   (goal: at most %.1f)\n",
                Median(someTimes) / Median(fewTimes), SomeStartGoal);
    std::printf("memory per session = %.2f KB   (goal: at most %.0f KB)\n", perSession,
                MemoryGoalKb);
    std::fflush(stdout);

    if (!ReportInteraction(many, false) || !ReportInteraction(many, true))
        return 1;
    const QList<QByteArray> idleLines = RunChild({QStringLiteral("--idle"), many});
    const std::vector<double> idle = ValuesOf(idleLines, "idle-all ");
    const std::vector<double> idleUi = ValuesOf(idleLines, "idle-ui ");
    if (idle.empty() || idleUi.empty()) {
        std::cerr << "the idle child reported nothing\n";
        return 1;
    }
    std::printf(
        "idle with %d sessions over %d s, two poll passes in it = %.2f %% of a core, the UI "
        "thread %.2f %%   (goal: at most %.0f %%)\n",
        ManySessions, IdleSeconds, idle.front(), idleUi.front(), IdleGoalPercent);
    return ReportGroupedStart(few, grouped) && ReportGroups(grouped) ? 0 : 1;
}
