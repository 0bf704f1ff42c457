#include "WallProcess.h"

#include <QFile>

WallProcess::WallProcess() = default;

WallProcess::~WallProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

bool WallProcess::Start(const std::function<void()>& inChild) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (inChild) {
        process_.setChildProcessModifier(inChild);
    }
    process_.start(QStringLiteral(CORVISTO_WALL_PATH), QStringList{});
    return process_.waitForStarted(5000);
}

void WallProcess::Send(const WallMessage::Command& command) {
    process_.write(WallMessage::Encode(command));
    process_.waitForBytesWritten(1000);
}

void WallProcess::CloseInput() {
    process_.closeWriteChannel();
}

void WallProcess::Pump() {
    pending_ += process_.readAllStandardOutput();
    for (;;) {
        const qsizetype end = pending_.indexOf('\n');
        if (end < 0) {
            return;
        }
        const std::optional<WallMessage::Event> event = WallMessage::ParseEvent(pending_.left(end));
        if (!event) {
            ++malformed_;
            pending_.remove(0, end + 1);
            continue;
        }
        if (event->kind == WallMessage::Event::Kind::Picture) {
            const qsizetype bytes = WallMessage::PictureBytes(event->size);
            if (pending_.size() < end + 1 + bytes) {
                return;
            }
            Seen& tile = tiles_[event->id];
            tile.size = event->size;
            tile.pixels.resize(static_cast<std::size_t>(bytes / 4));
            std::memcpy(tile.pixels.data(), pending_.constData() + end + 1,
                        static_cast<std::size_t>(bytes));
            ++tile.pictures;
            pending_.remove(0, end + 1 + bytes);
            continue;
        }
        Seen& tile = tiles_[event->id];
        tile.states.append(event->state);
        tile.detail = event->detail;
        pending_.remove(0, end + 1);
    }
}

quint32 WallProcess::Sample(const QString& id) {
    const Seen& tile = Of(id);
    if (tile.pixels.empty()) {
        return 0;
    }
    // A quarter in from the top left: the middle is where the server draws its pointer.
    return tile.pixels.at(static_cast<std::size_t>(tile.size.height() / 4 * tile.size.width() +
                                                   tile.size.width() / 4)) &
           0xffffffu;
}

qint64 WallProcess::ResidentBytes() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

WallMessage::Command WallProcess::View(QSize size, int periodMs) {
    WallMessage::Command command;
    command.kind = WallMessage::Command::Kind::View;
    command.size = size;
    command.periodMs = periodMs;
    return command;
}

WallMessage::Command WallProcess::Tile(const QString& id, quint16 port, const QString& password) {
    WallMessage::Command command;
    command.tile.id = id;
    command.tile.address = QStringLiteral("127.0.0.1:%1").arg(port);
    command.tile.password = password;
    return command;
}

WallMessage::Command WallProcess::Visible(const QStringList& ids) {
    WallMessage::Command command;
    command.kind = WallMessage::Command::Kind::Visible;
    command.ids = ids;
    return command;
}

WallMessage::Command WallProcess::Reachable(const QString& id, bool up) {
    WallMessage::Command command;
    command.kind = WallMessage::Command::Kind::Reachable;
    command.ids = QStringList{id};
    command.up = up;
    return command;
}
