#pragma once

#include "ConnectionMessage.h"

#include <QObject>

class QSocketNotifier;

// One end of a viewer's control channel: a SOCK_SEQPACKET socket, one ConnectionMessage to a
// packet, so that no message is ever split or joined with another. Packets that do not decode are
// skipped. When the other end closes (its process ended, however), Closed is emitted once and
// nothing more is read or sent.
//
// The object owns the descriptor and closes it when it goes. UI thread only (Qt's event loop).
class ControlChannel : public QObject {
    Q_OBJECT

public:
    // Takes descriptor over; -1 makes a channel that is closed from the start.
    explicit ControlChannel(int descriptor, QObject* parent = nullptr);
    ~ControlChannel() override;
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // A connected pair of close-on-exec descriptors, or {-1, -1} when none could be made.
    static std::pair<int, int> MakePair();

    bool Open() const { return descriptor_ >= 0; }
    // Sends without waiting; false when the channel is closed or the other end takes no more.
    bool Send(const ConnectionMessage::Message& message);

Q_SIGNALS:
    void Received(const ConnectionMessage::Message& message);
    void Closed();

private:
    void Read();
    void Close();

    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
