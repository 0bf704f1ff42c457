#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Runs a piece of a test in a network namespace of its own, in a child process: only its loopback
// interface exists (brought up), nothing it sends can leave the machine, and settings that are per
// namespace (ICMP echo sockets for everybody, raw sockets for a forged sender) can be changed
// there without touching the machine's. As root the namespace is made directly; otherwise inside
// a user namespace where the test's user is root.
//
// body runs in the child, after fork: it reports through its text, which the parent receives.
// GoogleTest assertions in body would not reach the parent, so body says what went wrong in the
// text and the caller asserts on it.
class PrivateNetwork {
public:
    struct Outcome {
        // Empty when the namespace could not be made; why is then in report.
        std::optional<int> exitCode;
        std::string report;
    };

    // body returns the child's exit code; the child is killed when it runs past timeout.
    static Outcome Run(const std::function<int(std::string& report)>& body,
                       std::chrono::milliseconds timeout);

    // Inside body: lets every group open ICMP echo sockets in this namespace.
    static bool AllowEcho();
};
