#include "RecordedConnection.h"

#include "WaitUntil.h"

RecordedConnection::RecordedConnection(const VncConnection::Settings& settings) {
    QObject::connect(&connection_, &VncConnection::StateChanged, &context_,
                     [this](VncConnection::State state, const QString& detail) {
                         states_.append(state);
                         details_.append(detail);
                     });
    connection_.Start(settings);
}

bool RecordedConnection::Reached(VncConnection::State state, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return states_.contains(state); }, timeout);
}

QString RecordedConnection::DetailOf(VncConnection::State state) const {
    const qsizetype at = states_.indexOf(state);
    return at < 0 ? QString() : details_.at(at);
}
