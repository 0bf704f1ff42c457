#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// The lines the manager and the live wall's program speak over the program's standard input and
// output: one JSON object a line, each with "wall": Version and a "kind". A picture's line is
// followed by its pixels, exactly as many bytes as it names. Passwords travel only this way,
// through a pipe, never on a command line, in the environment or in a file.
//
// Parsing is strict: a line of another version, of an unknown kind or with a field of the wrong
// type is refused whole, and nothing read from the other side is trusted beyond its bounds.
namespace WallMessage {

constexpr int Version = 1;
constexpr int MaxLine = 64 * 1024;
constexpr int MaxSide = 4096;

// From the manager.
struct Tile {
    QString id;
    // The server's address as a session stores it (ServerAddress); or, with a repeater ID, the
    // repeater's.
    QString address;
    QString repeaterId;
    QString user;
    QString password;
    bool encryptedOnly = false;
    bool operator==(const Tile&) const = default;
};
struct Command {
    enum class Kind { Tile, Forget, Visible, Reachable, View };
    Kind kind = Kind::Tile;
    Tile tile;
    // Forget, Reachable: the tile; Visible: the tiles on screen.
    QStringList ids;
    bool up = false;
    // View: the size a tile's picture is shown at, and the update period.
    QSize size;
    int periodMs = 1000;
};

// To the manager.
struct Event {
    enum class Kind { State, Picture };
    Kind kind = Kind::State;
    QString id;
    // State: "connecting", "connected", "waiting", "refused" or "closed", with its detail.
    QString state;
    QString detail;
    // Picture: its size; its bytes follow the line (width × height × 4, 0xXXRRGGBB).
    QSize size;
};

QByteArray Encode(const Command& command);
QByteArray Encode(const Event& event);
// line without its line feed.
std::optional<Command> ParseCommand(const QByteArray& line);
std::optional<Event> ParseEvent(const QByteArray& line);
// The number of bytes that follow a picture's line.
qsizetype PictureBytes(QSize size);

} // namespace WallMessage
