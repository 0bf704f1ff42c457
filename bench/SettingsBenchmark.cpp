// Start-up read, re-enciphering and the save of one session in a protected settings file with 1,000
// sessions, against the floor of merely parsing that file. Prints "(a)/(c) = x", "(b)/(c) = x" and
// "(d)/(c) = x" after the table.

#include "FilledSession.h"
#include "IniFile.h"
#include "SettingsManager.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iostream>
#include <map>

namespace {

constexpr int SessionCount = 1000;
const QString Password = QStringLiteral("bench password");
const QString OtherPassword = QStringLiteral("another password");

const QString& SettingsFile() {
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString path = dir.filePath(QStringLiteral("bench.INI"));
        IniFile ini(path);
        for (int i = 0; i < SessionCount; ++i)
            WriteFilledSession(ini, QStringLiteral("Office PC ") + QString::number(i), i);
        ini.UpdateFile();
        SettingsManager(path).Reencrypt(Password, {});
        return path;
    }();
    return file;
}

void BM_a_StartupRead(benchmark::State& state) {
    const QString& file = SettingsFile();
    for (auto _ : state) {
        SettingsManager manager(file);
        std::vector<SessionRecord> sessions;
        manager.ReadSessions(Password, sessions);
        benchmark::DoNotOptimize(sessions.data());
        if (sessions.size() < static_cast<std::size_t>(SessionCount))
            state.SkipWithError("sessions did not read");
    }
}

void BM_b_Reencrypt(benchmark::State& state) {
    const QString& file = SettingsFile();
    bool forward = true;
    for (auto _ : state) {
        SettingsManager manager(file);
        manager.Reencrypt(forward ? OtherPassword : Password, forward ? Password : OtherPassword);
        forward = !forward;
    }
    if (!forward)
        SettingsManager(file).Reencrypt(Password, OtherPassword);
}

void BM_c_ParseFloor(benchmark::State& state) {
    const QString& file = SettingsFile();
    for (auto _ : state) {
        IniFile ini(file);
        ini.Refresh();
        benchmark::DoNotOptimize(ini.Sections().size());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(file).size());
}

// What the program does whenever a session is saved: a fresh manager rewrites the whole file under
// the lock, flushed to disk. The session exists already, so the file keeps its size.
void BM_d_WriteSession(benchmark::State& state) {
    const QString& file = SettingsFile();
    const QString section = QStringLiteral("Office PC 500");
    SettingsManager reader(file);
    if (!reader.ReadSession(section, Password))
        state.SkipWithError("the session did not read");
    const SessionRecord record = reader.Session();
    for (auto _ : state) {
        SettingsManager manager(file);
        manager.Session() = record;
        manager.WriteSession(section, Password);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(file).size());
}

BENCHMARK(BM_a_StartupRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_b_Reencrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_ParseFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_d_WriteSession)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's mean time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void PrintRatios() const {
        const auto time = [&](const char* name) {
            const auto found = seconds_.find(name);
            return found == seconds_.end() ? 0.0 : found->second;
        };
        const double floor = time("BM_c_ParseFloor");
        if (floor <= 0) {
            std::cout << "the floor did not run: no ratios\n";
            return;
        }
        std::cout << "file size = " << QFileInfo(SettingsFile()).size() << " bytes\n";
        std::cout << "(a)/(c) = " << time("BM_a_StartupRead") / floor << '\n';
        std::cout << "(b)/(c) = " << time("BM_b_Reencrypt") / floor << '\n';
        std::cout << "(d)/(c) = " << time("BM_d_WriteSession") / floor << '\n';
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
