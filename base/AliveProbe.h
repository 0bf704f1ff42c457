#pragma once

#include <cstdint>
#include <string_view>

// The alive probe's wire, in one place for the manager that sends the probe and the responder
// that answers it, so that the two programs cannot drift apart. Free of Qt, as the responder is.
struct AliveProbe {
    // The whole datagram, sent and echoed as these 16 ASCII bytes, with no terminator.
    static constexpr std::string_view Text = "ZOLT_alive_check";
    // Where the probe goes when a card's address names no port, and where the responder listens
    // unless told otherwise.
    static constexpr std::uint16_t DefaultPort = 5900;
};
