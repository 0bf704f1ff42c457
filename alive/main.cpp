#include "AliveProbe.h"
#include "AliveResponder.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr int UsageExitCode = 2;

std::string Usage() {
    return "Usage: corvisto-alive [--port N] | --help | --version\n"
           "\n"
           "Lets Corvisto Manager see this host as online: every UDP datagram that holds exactly\n"
           "\"" +
           std::string(AliveProbe::Text) +
           "\" is sent back to its sender, and every other datagram is ignored.\n"
           "Runs until interrupted (SIGINT or SIGTERM).\n"
           "\n"
           "  --port N   UDP port to answer on, IPv4 and IPv6: 1 to 65535 (default " +
           std::to_string(AliveProbe::DefaultPort) +
           ")\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n";
}

struct CommandLine {
    std::uint16_t port = AliveProbe::DefaultPort;
    bool help = false;
    bool version = false;
    std::string error;
};

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    const char* const end = text.data() + text.size();
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

CommandLine ParseCommandLine(int argc, char* argv[]) {
    CommandLine commandLine;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        std::string_view portText;
        if (argument == "--help" || argument == "-h") {
            commandLine.help = true;
            continue;
        }
        if (argument == "--version") {
            commandLine.version = true;
            continue;
        }
        if (argument == "--port") {
            if (index + 1 == argc) {
                commandLine.error = "--port needs a value";
                return commandLine;
            }
            portText = argv[++index];
        } else if (argument.starts_with("--port=")) {
            portText = argument.substr(argument.find('=') + 1);
        } else {
            commandLine.error = "unknown argument '" + std::string(argument) + "'";
            return commandLine;
        }
        const std::optional<std::uint16_t> port = ParsePort(portText);
        if (!port) {
            commandLine.error = "invalid port '" + std::string(portText) + "': expected 1 to 65535";
            return commandLine;
        }
        commandLine.port = *port;
    }
    return commandLine;
}

// Lock-free, so that the signal handler may read it; cleared before the responder is destroyed.
std::atomic<AliveResponder*> signalTarget{nullptr};

void StopOnSignal(int) {
    if (AliveResponder* const responder = signalTarget.load()) {
        responder->Stop();
    }
}

void HandleStopSignals() {
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    static_assert(std::atomic<AliveResponder*>::is_always_lock_free);
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "corvisto-alive: %s\nTry 'corvisto-alive --help'.\n",
                     commandLine.error.c_str());
        return UsageExitCode;
    }
    if (commandLine.help) {
        const std::string usage = Usage();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }
    if (commandLine.version) {
        std::printf("corvisto-alive (Corvisto Manager) %s\n", CORVISTO_VERSION);
        return 0;
    }
    std::error_code failure;
    try {
        AliveResponder responder(commandLine.port);
        signalTarget = &responder;
        HandleStopSignals();
        std::printf("corvisto-alive: answering alive probes on UDP port %u\n",
                    static_cast<unsigned>(responder.Port()));
        std::fflush(stdout);
        failure = responder.Run();
        signalTarget = nullptr;
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "corvisto-alive: %s\n", error.what());
        return 1;
    }
    if (failure) {
        std::fprintf(stderr, "corvisto-alive: cannot wait for datagrams: %s\n",
                     failure.message().c_str());
        return 1;
    }
    return 0;
}
