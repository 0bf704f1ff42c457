#include "TDMUdpPoll.h"

#include "AliveProbe.h"

#include <QByteArray>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>

namespace {

constexpr std::chrono::milliseconds ReplyTimeout{1000};

std::uint16_t PortFromText(QStringView text) {
    const QByteArray digits = text.toUtf8();
    const char* const end = digits.constData() + digits.size();
    int value = 0;
    const auto [stop, error] = std::from_chars(digits.constData(), end, value);
    if (error != std::errc{} || stop != end) {
        return 0;
    }
    // Conversion to the unsigned type keeps the low 16 bits, of a negative number too.
    return static_cast<std::uint16_t>(value);
}

} // namespace

TDMUdpPoll& TDMUdpPoll::Instance() {
    // Leaked on purpose: the poll thread may still be probing while static objects are destroyed.
    static TDMUdpPoll* const instance = new TDMUdpPoll;
    return *instance;
}

TDMUdpPoll::HostAndPort TDMUdpPoll::SplitAddress(const QString& hostAddress) {
    const qsizetype colon = hostAddress.indexOf(u':');
    if (colon < 0) {
        return {hostAddress, AliveProbe::DefaultPort};
    }
    return {hostAddress.left(colon), PortFromText(QStringView(hostAddress).mid(colon + 1))};
}

bool TDMUdpPoll::Probe(const QString& hostAddress) {
    const HostAndPort target = SplitAddress(hostAddress);
    if (target.host.isEmpty()) {
        return false;
    }
    if (!udpClient_.Send(target.host.toStdString(), target.port, AliveProbe::Text)) {
        return false;
    }
    const std::optional<std::string> reply = udpClient_.Receive(ReplyTimeout);
    return reply && *reply == AliveProbe::Text;
}
