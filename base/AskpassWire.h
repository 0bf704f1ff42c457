#pragma once

#include <cstddef>
#include <cstdint>

// The private channel between ssh's askpass program (corvisto-askpass) and the manager that
// started ssh: a Unix socket in the manager's private folder, named to the program by the
// environment variable below. Header only and free of Qt, so that the program links nothing of
// ours.
//
// The program sends one request: the payload's length as 4 bytes, most significant first, then the
// payload, ssh's hint (SSH_ASKPASS_PROMPT, possibly empty), one line break, ssh's prompt. The
// manager answers with one status byte, then (for Answered) the answer's bytes, and closes. The
// program writes the answer and a line break on its standard output, for ssh, and exits 0; for
// Refused, or when the channel fails, it writes nothing and exits 1.
namespace AskpassWire {

inline constexpr const char* ChannelVariable = "CORVISTO_ASKPASS_CHANNEL";
inline constexpr std::size_t LengthBytes = 4;
// A prompt is a few lines of ssh's; an answer a password.
inline constexpr std::size_t MaxPayload = 64 * 1024;
inline constexpr char Answered = '1';
inline constexpr char Refused = '0';

} // namespace AskpassWire
