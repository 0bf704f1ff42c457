// One poll pass over 10,000 targets on loopback, timed against the probe's deadline: the pass
// probes all of them at once, paced, so it should take little more than one deadline, not one
// per silent host. Half of the hosts answer the alive probe, the other half only the ICMP echo
// (their probe's port is bound and silent, so they wait out the deadline); every one of them must
// be seen answering.
//
// Runs sealed in a network namespace of its own (as root directly, otherwise in a user namespace)
// where echo sockets are allowed, so that nothing leaves the machine and the echo path is measured
// too; where no namespace can be made it says so and runs on the machine's own loopback.
#include "LoopbackSocket.h"
#include "MirrorResponder.h"
#include "PrivateNetwork.h"
#include "TDMUdpPoll.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>

namespace {

constexpr int Targets = 10000;
constexpr std::chrono::milliseconds Deadline{1000};

// Spreads the indices over the last two octets, keeping the last one within 1 to 250. Index 499 in
// network 1 gives 499 / 250 = 1 and 499 % 250 + 1 = 250, hence 127.1.1.250.
QString Address(int network, int index, std::uint16_t port) {
    return QStringLiteral("127.%1.%2.%3:%4")
        .arg(network)
        .arg(index / 250)
        .arg(index % 250 + 1)
        .arg(port);
}

double passSeconds = 0;
double passCpuSeconds = 0;
std::map<Reachability, int> lastAnswers;
// The fewest hosts seen answering in any pass.
std::optional<int> fewestSeenAnswering;

void BM_PollPass(benchmark::State& state) {
    const MirrorResponder responders;
    // On every loopback address: the hosts do not refuse the port, and answer only the echo.
    const LoopbackSocket silent(0, "0.0.0.0");
    std::vector<TDMUdpPoll::Target> targets;
    for (int index = 0; index < Targets; ++index) {
        targets.push_back({index % 2 == 0 ? Address(1, index / 2, responders.Port())
                                          : Address(2, index / 2, silent.Port()),
                           false});
    }
    TDMUdpPoll udpPoll(TDMUdpPoll::Options{Deadline});
    for (auto _ : state) {
        std::map<Reachability, int> answers;
        udpPoll.ProbeAll(
            targets, [&](std::size_t, Reachability reachability) { ++answers[reachability]; },
            [] { return false; });
        lastAnswers = answers;
        const int seen = answers[Reachability::Online] + answers[Reachability::HostUp];
        fewestSeenAnswering = std::min(fewestSeenAnswering.value_or(seen), seen);
    }
    state.counters["online"] = lastAnswers[Reachability::Online];
    state.counters["host_up"] = lastAnswers[Reachability::HostUp];
}
BENCHMARK(BM_PollPass)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Failed runs and aggregates are left out, so passSeconds stays 0 if no pass
            // succeeded, which main checks.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                // The accumulated time covers all iterations: 3.03 s over 3 passes gives 1.01 s.
                passSeconds = run.real_accumulated_time / static_cast<double>(run.iterations);
                passCpuSeconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
};

int Measure(int argc, char** argv, bool echoAllowed) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (passSeconds <= 0) {
        std::cout << "the pass did not run: no ratio" << std::endl;
        return 1;
    }
    std::cout << "targets = " << Targets << " (online " << lastAnswers[Reachability::Online]
              << ", host up " << lastAnswers[Reachability::HostUp] << ", offline "
              << lastAnswers[Reachability::Offline] << ", unknown "
              << lastAnswers[Reachability::Unknown] << ")\n";
    if (echoAllowed) {
        std::cout << "hosts that answer, seen answering in the worst pass = "
                  << fewestSeenAnswering.value_or(0) << " of " << Targets << '\n';
    } else {
        std::cout << "echo sockets are not allowed here: the echo-only hosts read as unknown\n";
    }
    std::cout << "pass time / probe deadline = "
              << passSeconds / std::chrono::duration<double>(Deadline).count() << '\n';
    std::cout << "CPU time of the pass = " << passCpuSeconds * 1000 << " ms" << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const PrivateNetwork::Outcome sealed = PrivateNetwork::Run(
        [&](std::string& report) {
            std::cout << "sealed: a private network namespace with loopback only" << std::endl;
            const bool echo = PrivateNetwork::AllowEcho();
            if (!echo) {
                report = "cannot allow echo sockets in the namespace\n";
            }
            return Measure(argc, argv, echo);
        },
        std::chrono::minutes(5));
    if (sealed.exitCode) {
        std::cerr << sealed.report;
        return *sealed.exitCode;
    }
    std::cout << "not sealed (" << sealed.report
              << "): on this machine's loopback, where nothing leaves it either" << std::endl;
    return Measure(argc, argv, false);
}
