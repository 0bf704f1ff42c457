#include "LiveWall.h"

#include "WallMessage.h"

#include <QCoreApplication>
#include <QTimer>

LiveWall::LiveWall(QObject* parent)
    : QObject(parent) {}

LiveWall::~LiveWall() {
    if (process_) {
        // Its end, waited for now, is no news to anyone.
        process_->disconnect(this);
    }
}

bool LiveWall::Start(const QString& program, QString& error) {
    if (Running()) {
        return true;
    }
    if (program.isEmpty()) {
        error = QStringLiteral("The live wall's program corvisto-wall was not found beside the "
                               "manager or in its installation.");
        return false;
    }
    delete process_;
    tiles_.clear();
    process_ = new GracefulProcess(EndGrace, this);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, &LiveWall::Read);
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        pending_.clear();
        Q_EMIT Ended(
            status == QProcess::CrashExit
                ? QStringLiteral("the live wall's program ended unexpectedly")
                : QStringLiteral("the live wall's program ended with status %1").arg(code));
    });
    process_->start(program, QStringList{});
    if (!process_->waitForStarted(5000)) {
        error = QStringLiteral("The live wall's program %1 could not be started: %2")
                    .arg(program, process_->errorString());
        return false;
    }
    return true;
}

void LiveWall::Stop() {
    if (!Running()) {
        return;
    }
    GracefulProcess* ending = std::exchange(process_, nullptr);
    ending->disconnect(this);
    pending_.clear();
    ending->setParent(parent() ? parent() : QCoreApplication::instance());
    // Read and dropped: a program whose output nobody read would block writing it, and never
    // come to read the end of its input.
    connect(ending, &QProcess::readyReadStandardOutput, ending,
            [ending] { ending->readAllStandardOutput(); });
    connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
    QTimer::singleShot(EndGrace, ending, &QProcess::kill);
    ending->closeWriteChannel();
}

void LiveWall::Send(const QByteArray& line) {
    if (Running()) {
        process_->write(line);
    }
}

bool LiveWall::Put(const QString& name, const SessionRecord& record) {
    if (record.throughSsh) {
        return false;
    }
    WallMessage::Command command;
    command.tile.id = name;
    command.tile.address = record.useRepeater ? record.repeater : record.host;
    command.tile.repeaterId = record.useRepeater ? record.idNumber : QString();
    command.tile.user = record.user;
    command.tile.password = record.password;
    command.tile.encryptedOnly = record.useEncryption && !record.encryptionPlugin.isEmpty();
    const auto known = tiles_.constFind(name);
    if (known != tiles_.constEnd() && *known == command.tile) {
        return true;
    }
    tiles_.insert(name, command.tile);
    Send(WallMessage::Encode(command));
    return true;
}

void LiveWall::Forget(const QString& name) {
    tiles_.remove(name);
    WallMessage::Command command;
    command.kind = WallMessage::Command::Kind::Forget;
    command.ids = QStringList{name};
    Send(WallMessage::Encode(command));
}

void LiveWall::SetVisible(const QStringList& names) {
    WallMessage::Command command;
    command.kind = WallMessage::Command::Kind::Visible;
    command.ids = names;
    Send(WallMessage::Encode(command));
}

void LiveWall::SetReachable(const QString& name, bool up) {
    WallMessage::Command command;
    command.kind = WallMessage::Command::Kind::Reachable;
    command.ids = QStringList{name};
    command.up = up;
    Send(WallMessage::Encode(command));
}

void LiveWall::SetView(QSize tile, int periodMs) {
    WallMessage::Command command;
    command.kind = WallMessage::Command::Kind::View;
    command.size = tile;
    command.periodMs = periodMs;
    Send(WallMessage::Encode(command));
}

void LiveWall::Read() {
    pending_ += process_->readAllStandardOutput();
    for (;;) {
        const qsizetype end = pending_.indexOf('\n');
        if (end < 0) {
            // A line longer than any the program writes is not one of its lines.
            if (pending_.size() > WallMessage::MaxLine) {
                pending_.clear();
            }
            return;
        }
        const std::optional<WallMessage::Event> event = WallMessage::ParseEvent(pending_.left(end));
        qsizetype used = end + 1;
        if (event && event->kind == WallMessage::Event::Kind::Picture) {
            used += WallMessage::PictureBytes(event->size);
            if (pending_.size() < used) {
                return;
            }
            QImage picture(event->size, QImage::Format_RGB32);
            const int rowBytes = event->size.width() * 4;
            for (int y = 0; y < event->size.height(); ++y) {
                std::memcpy(picture.scanLine(y), pending_.constData() + end + 1 + y * rowBytes,
                            static_cast<std::size_t>(rowBytes));
            }
            Q_EMIT PictureArrived(event->id, picture);
        } else if (event) {
            Q_EMIT TileStateChanged(event->id, event->state, event->detail);
        }
        pending_.remove(0, used);
    }
}
