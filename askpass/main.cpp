// corvisto-askpass: the program ssh runs (SSH_ASKPASS) when a tunnel of the manager's asks the
// user something. It shows nothing itself: it hands ssh's prompt to the manager that started ssh,
// through the private channel named in its environment, and gives ssh the answer on its standard
// output. It keeps nothing and writes the answer nowhere else.
#include "AskpassWire.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool WriteAll(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int Fail(const char* why) {
    std::fprintf(stderr, "corvisto-askpass: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // ssh that ends (its tab closed) takes a question still open with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A manager that refuses the asker hangs up at once, maybe before the question is written, and
    // an ssh that has gone reads no answer: either is a refusal (exit 1), never death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const char* channel = std::getenv(AskpassWire::ChannelVariable);
    if (channel == nullptr || *channel == '\0')
        return Fail("started without the manager's channel; it answers for Corvisto Manager only");
    const char* hint = std::getenv("SSH_ASKPASS_PROMPT");
    std::string payload = hint != nullptr ? hint : "";
    payload += '\n';
    payload += argc > 1 ? argv[1] : "";
    if (payload.size() > AskpassWire::MaxPayload)
        return Fail("the question is too long");

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(channel) >= sizeof address.sun_path)
        return Fail("the channel's path is too long");
    std::strcpy(address.sun_path, channel);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 ||
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Fail("the manager cannot be reached");
    const auto size = static_cast<std::uint32_t>(payload.size());
    const std::array<char, AskpassWire::LengthBytes> length{
        static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
        static_cast<char>(size)};
    if (!WriteAll(socket, length.data(), length.size()) ||
        !WriteAll(socket, payload.data(), payload.size()))
        return Fail("the manager cannot be reached");

    std::array<char, AskpassWire::MaxPayload + 1> reply{};
    std::size_t received = 0;
    while (received < reply.size()) {
        const ssize_t got = ::read(socket, reply.data() + received, reply.size() - received);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received += static_cast<std::size_t>(got);
    }
    ::close(socket);
    int status = 1;
    if (received > 0 && reply[0] == AskpassWire::Answered &&
        WriteAll(STDOUT_FILENO, reply.data() + 1, received - 1) && WriteAll(STDOUT_FILENO, "\n", 1))
        status = 0;
    explicit_bzero(reply.data(), reply.size());
    return status;
}
