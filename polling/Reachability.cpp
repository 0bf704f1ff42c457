#include "Reachability.h"

QString ReachabilityToolTip(Reachability reachability, ProbeRoute route) {
    switch (reachability) {
    case Reachability::Online:
    case Reachability::HostUp:
        if (route == ProbeRoute::Repeater) {
            return QStringLiteral("repeater host answers");
        }
        if (route == ProbeRoute::SshGateway) {
            return QStringLiteral("SSH gateway answers");
        }
        return reachability == Reachability::Online
                   ? QStringLiteral("answers the alive probe")
                   : QStringLiteral(
                         "host answers, VNC state unknown: run corvisto-alive there to see it");
    case Reachability::Offline:
        return QStringLiteral("no answer");
    case Reachability::Unknown:
        break;
    }
    return QStringLiteral("no answer; whether the host is up is unknown: this system does not "
                          "allow echo requests (net.ipv4.ping_group_range)");
}
