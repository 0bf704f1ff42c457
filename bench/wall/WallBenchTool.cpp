// Drives the live wall's program for bench/wall/run.sh: TILES tiles spread over the given Xvnc
// ports, all on screen, one update a second each; the password comes on standard input, as the
// manager hands it over. Prints, as "key value" lines, how long until every tile had its first
// picture, then the wall's resident memory, CPU time and pictures over SECONDS.
// Usage: wall_bench_tool WALL SECONDS TILES PORT...

#include "WallMessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

long long Field(qint64 pid, const char* name) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(static_cast<qsizetype>(std::strlen(name)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
        }
    }
    return -1;
}

long long CpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool ok = arguments.size() >= 5;
    const int seconds = ok ? arguments.at(2).toInt(&ok) : 0;
    const int tiles = ok ? arguments.at(3).toInt(&ok) : 0;
    QList<quint16> ports;
    for (qsizetype at = 4; ok && at < arguments.size(); ++at) {
        ports.append(static_cast<quint16>(arguments.at(at).toUInt(&ok)));
    }
    if (!ok || seconds <= 0 || tiles <= 0) {
        std::fputs("Usage: wall_bench_tool WALL SECONDS TILES PORT... (password on stdin)\n",
                   stderr);
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);

    QProcess wall;
    wall.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wall.start(arguments.at(1), QStringList{});
    if (!wall.waitForStarted(5000)) {
        std::fputs("wall_bench_tool: the wall did not start\n", stderr);
        return 1;
    }
    WallMessage::Command view;
    view.kind = WallMessage::Command::Kind::View;
    view.size = QSize(240, 135);
    view.periodMs = 1000;
    wall.write(WallMessage::Encode(view));
    QStringList ids;
    for (int index = 0; index < tiles; ++index) {
        WallMessage::Command tile;
        tile.tile.id = QStringLiteral("tile %1").arg(index);
        tile.tile.address = QStringLiteral("127.0.0.1:%1").arg(ports.at(index % ports.size()));
        tile.tile.password = QString::fromStdString(password);
        wall.write(WallMessage::Encode(tile));
        ids.append(tile.tile.id);
    }
    WallMessage::Command visible;
    visible.kind = WallMessage::Command::Kind::Visible;
    visible.ids = ids;
    QElapsedTimer clock;
    clock.start();
    wall.write(WallMessage::Encode(visible));

    QByteArray pending;
    QSet<QString> pictured;
    long long pictures = 0;
    qint64 allPictured = -1;
    QObject::connect(&wall, &QProcess::readyReadStandardOutput, [&] {
        pending += wall.readAllStandardOutput();
        for (;;) {
            const qsizetype end = pending.indexOf('\n');
            if (end < 0) {
                return;
            }
            const auto event = WallMessage::ParseEvent(pending.left(end));
            qsizetype used = end + 1;
            if (event && event->kind == WallMessage::Event::Kind::Picture) {
                used += WallMessage::PictureBytes(event->size);
                if (pending.size() < used) {
                    return;
                }
                ++pictures;
                pictured.insert(event->id);
                if (allPictured < 0 && pictured.size() == tiles) {
                    allPictured = clock.elapsed();
                }
            } else if (event && event->state == QLatin1String("refused")) {
                std::cerr << "wall_bench_tool: " << event->id.toStdString()
                          << " refused: " << event->detail.toStdString() << "\n";
            }
            pending.remove(0, used);
        }
    });

    long long ticksBefore = 0;
    long long picturesBefore = 0;
    QTimer::singleShot(30000, [&] {
        if (allPictured < 0) {
            std::cerr << "wall_bench_tool: only " << pictured.size() << " of " << tiles
                      << " tiles had a picture after 30 s\n";
            QCoreApplication::exit(1);
        }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (allPictured < 0) {
            return;
        }
        poll.stop();
        // The measured seconds begin once every tile is live.
        ticksBefore = CpuTicks(wall.processId());
        picturesBefore = pictures;
        QTimer::singleShot(seconds * 1000, [&] {
            const long long ticks = CpuTicks(wall.processId()) - ticksBefore;
            std::printf("first_pictures_s %.3f\n", static_cast<double>(allPictured) / 1000.0);
            std::printf("resident_kb %lld\n", Field(wall.processId(), "VmRSS:"));
            std::printf("cpu_s %.3f\n",
                        static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)));
            std::printf("pictures %lld\n", pictures - picturesBefore);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    poll.start(50);
    const int status = QCoreApplication::exec();
    wall.closeWriteChannel();
    wall.waitForFinished(5000);
    return status;
}
