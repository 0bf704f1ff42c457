// Start-up of the real main window over a protected settings file of 10,000 sessions (or as many
// as the argument says), each
// enciphered as the program writes it (16.6 KB a session, 166 MB in all). Every start is a
// process of its own (this program run with "--start FILE"), which answers the password prompt as
// soon as it is painted. Prints, as minimum / median / maximum of the rounds:
//   prompt after start       (goal: at most 0.2 s)
//   dashboard after Enter    (goal: at most 0.5 s)
//   peak memory / file size  (goal: at most 2)
// Runs off screen unless QT_QPA_PLATFORM says otherwise.

#include "CardPanel.h"
#include "FilledSession.h"
#include "IniFile.h"
#include "SettingsManager.h"
#include "TMainForm.h"
#include "TPasswordDialog.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr int Rounds = 3;
constexpr int DefaultSessions = 10000;
constexpr double PromptGoalSeconds = 0.2;
constexpr double DashboardGoalSeconds = 0.5;
constexpr double MemoryGoal = 2.0;
const QString Password = QStringLiteral("bench password");

void WriteSettings(const QString& path, int sessions) {
    {
        IniFile ini(path);
        ini.WriteString(SettingsManager::ThemeSection, QStringLiteral("theme"),
                        QStringLiteral("Windows10"));
        for (int i = 0; i < sessions; ++i)
            WriteFilledSession(ini,
                               (i % 3 == 0 ? QStringLiteral("Branch office workstation ")
                                           : QStringLiteral("PC ")) +
                                   QString::number(i),
                               i);
        ini.UpdateFile();
    }
    SettingsManager(path).Reencrypt(Password, {});
}

long StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLong();
    return -1;
}

// Answers the password prompt once it is painted, as a user pressing Enter at once would, and
// says so on standard output.
class PromptAnswerer : public QObject {
public:
    QElapsedTimer sinceEnter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (answered_ || event->type() != QEvent::Paint || widget == nullptr)
            return false;
        auto* dialog = qobject_cast<TPasswordDialog*>(widget->window());
        if (dialog == nullptr)
            return false;
        answered_ = true;
        std::printf("prompt\n");
        std::fflush(stdout);
        QTimer::singleShot(0, dialog, [this, dialog] {
            dialog->findChild<QLineEdit*>(QStringLiteral("EditNewPass"))->setText(Password);
            sinceEnter.start();
            dialog->findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
        });
        return false;
    }

private:
    bool answered_ = false;
};

// The child: start as main() does, answer the prompt, show the window, and once its first expose
// has been handled (the dashboard is painted then) report the time since Enter and the peak
// resident size.
int Start(int argc, char* argv[], const QString& settingsFile) {
    QApplication application(argc, argv);
    SettingsManager::SetDefaultFileName(settingsFile);
    PromptAnswerer answerer;
    application.installEventFilter(&answerer);
    VisualStyles::Apply(QStringLiteral("Windows10 Blue"));
    TMainForm mainForm;
    if (mainForm.StartupRefused())
        return 1;
    mainForm.resize(1126, 637);
    mainForm.show();
    while (!mainForm.windowHandle() || !mainForm.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    std::printf("dashboard %.6f %ld %d\n", answerer.sinceEnter.nsecsElapsed() / 1e9,
                StatusKb("VmHWM:"), mainForm.FlowPanel()->Rows().Counted().total);
    std::fflush(stdout);
    return 0;
}

struct Measure {
    double promptSeconds = -1;
    double dashboardSeconds = -1;
    long peakKb = -1;
    int cards = -1;
};

Measure RunStart(const QString& program, const QString& settingsFile) {
    QProcess child;
    // The off-screen platform warns about window hints it cannot honour, once per window.
    child.setStandardErrorFile(QProcess::nullDevice());
    Measure measure;
    QElapsedTimer timer;
    timer.start();
    child.start(program, {QStringLiteral("--start"), settingsFile});
    if (!child.waitForStarted(-1))
        return measure;
    for (;;) {
        while (!child.canReadLine())
            if (!child.waitForReadyRead(-1))
                return measure;
        const QByteArray line = child.readLine().trimmed();
        if (line == "prompt") {
            measure.promptSeconds = timer.nsecsElapsed() / 1e9;
        } else if (line.startsWith("dashboard ")) {
            const QList<QByteArray> fields = line.split(' ');
            measure.dashboardSeconds = fields.value(1).toDouble();
            measure.peakKb = fields.value(2).toLong();
            measure.cards = fields.value(3).toInt();
            break;
        }
    }
    child.waitForFinished(-1);
    return measure;
}

void PrintSpread(const char* what, std::vector<double> values, const char* unit, double goal) {
    std::sort(values.begin(), values.end());
    std::printf("%s = %.3f / %.3f / %.3f%s   (goal: at most %.1f%s)\n", what, values.front(),
                values[values.size() / 2], values.back(), unit, goal, unit);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && QByteArray(argv[1]) == "--start")
        return Start(argc, argv, QString::fromLocal8Bit(argv[2]));

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    // Another number of sessions may be given, to see how the figures grow.
    const int sessions = argc == 2 ? QByteArray(argv[1]).toInt() : DefaultSessions;
    if (sessions <= 0) {
        std::cerr << "usage: protected_start_bench [SESSIONS]\n";
        return 2;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("protected.INI"));
    WriteSettings(file, sessions);
    const double fileBytes = static_cast<double>(QFileInfo(file).size());
    std::printf("settings file: %d sessions, %.1f MB, %.1f KB a session\n", sessions,
                fileBytes / 1e6, fileBytes / sessions / 1e3);

    const QString program = QCoreApplication::applicationFilePath();
    std::vector<double> prompts, dashboards, memory;
    for (int round = 0; round < Rounds; ++round) {
        const Measure measure = RunStart(program, file);
        if (measure.promptSeconds < 0 || measure.dashboardSeconds < 0) {
            std::cerr << "a start did not show the prompt and then the dashboard\n";
            return 1;
        }
        if (measure.cards != sessions) {
            std::cerr << "the dashboard showed " << measure.cards << " of " << sessions
                      << " sessions\n";
            return 1;
        }
        prompts.push_back(measure.promptSeconds);
        dashboards.push_back(measure.dashboardSeconds);
        memory.push_back(static_cast<double>(measure.peakKb) * 1024 / fileBytes);
        std::printf("round %d: prompt %.3f s, dashboard %.3f s after Enter, peak %ld KB\n",
                    round + 1, measure.promptSeconds, measure.dashboardSeconds, measure.peakKb);
    }
    std::printf("(minimum / median / maximum of %d rounds)\n", Rounds);
    PrintSpread("prompt after start", prompts, " s", PromptGoalSeconds);
    PrintSpread("dashboard after Enter", dashboards, " s", DashboardGoalSeconds);
    PrintSpread("peak memory / file size", memory, "", MemoryGoal);
    return 0;
}
