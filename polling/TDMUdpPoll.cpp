#include "TDMUdpPoll.h"

#include "AliveProbe.h"
#include "ProbeExchange.h"

#include <QByteArray>
#include <charconv>
#include <map>
#include <optional>
#include <string>

namespace {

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

TDMUdpPoll::TDMUdpPoll()
    : TDMUdpPoll(Options{}) {}

TDMUdpPoll::TDMUdpPoll(Options options)
    : options_(std::move(options))
    , resolver_(options_.lookup) {}

TDMUdpPoll::HostAndPort TDMUdpPoll::SplitAddress(const QString& hostAddress) {
    const qsizetype colon = hostAddress.indexOf(u':');
    if (colon < 0) {
        return {hostAddress, AliveProbe::DefaultPort};
    }
    return {hostAddress.left(colon), PortFromText(QStringView(hostAddress).mid(colon + 1))};
}

bool TDMUdpPoll::ProbeAll(const std::vector<Target>& targets, const Answer& answer,
                          const std::function<bool()>& stop) {
    std::vector<HostAndPort> split;
    std::vector<std::string> hosts;
    split.reserve(targets.size());
    hosts.reserve(targets.size());
    for (const Target& target : targets) {
        split.push_back(SplitAddress(target.address));
        hosts.push_back(split.back().host.toStdString());
    }
    const std::vector<std::optional<IpAddress>> addresses =
        resolver_.Resolve(hosts, options_.resolveLimit, stop);
    if (stop()) {
        return false;
    }

    std::vector<ProbeExchange::Endpoint> endpoints;
    std::map<std::pair<IpAddress, std::uint16_t>, std::size_t> endpointIndex;
    std::vector<std::vector<std::size_t>> targetsOf;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        if (!addresses[index]) {
            answer(index, Reachability::Offline);
            continue;
        }
        const auto [found, added] =
            endpointIndex.try_emplace({*addresses[index], split[index].port}, endpoints.size());
        if (added) {
            endpoints.push_back({*addresses[index], split[index].port});
            targetsOf.emplace_back();
        }
        targetsOf[found->second].push_back(index);
    }

    ProbeSockets sockets(endpoints.size());
    const bool finished =
        ProbeExchange(sockets, {options_.deadline, options_.sendRate, options_.sendBurst})
            .Run(
                endpoints,
                [&](std::size_t endpoint, Reachability reachability) {
                    for (std::size_t index : targetsOf[endpoint]) {
                        const bool repeaterUp =
                            targets[index].viaRepeater && reachability == Reachability::Online;
                        answer(index, repeaterUp ? Reachability::HostUp : reachability);
                    }
                },
                stop);
    previousSockets_ = std::move(sockets);
    return finished;
}
