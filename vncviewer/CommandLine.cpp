#include "CommandLine.h"

#include "ServerAddress.h"

#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

// Ties an option's name to the field it sets, so a new switch needs only a line in Flags.
struct Flag {
    const char* name;
    bool ViewerOptions::*member;
};

struct Text {
    const char* name;
    QString ViewerOptions::*member;
};

struct Level {
    const char* name;
    int ViewerOptions::*member;
};

const std::array Levels{
    Level{"-quality", &ViewerOptions::jpegQuality},
    Level{"-compresslevel", &ViewerOptions::compressLevel},
};

const std::array Flags{
    Flag{"-viewOnly", &ViewerOptions::viewOnly},
    Flag{"-disableclipboard", &ViewerOptions::disableClipboard},
    Flag{"-JapKeyboard", &ViewerOptions::japaneseKeyboard},
    Flag{"-nostatus", &ViewerOptions::noStatus},
    Flag{"-directx", &ViewerOptions::directX},
    Flag{"-noborder", &ViewerOptions::noBorder},
    Flag{"-notoolbar", &ViewerOptions::noToolbar},
};

// Options whose next word is stored unchecked; a repeated one overwrites the earlier value.
const std::array Texts{
    Text{"-user", &ViewerOptions::user},
    Text{"-classname", &ViewerOptions::className},
    Text{"-encoding", &ViewerOptions::encoding},
    Text{"-InfoMsg", &ViewerOptions::infoMessage},
    Text{"-dsmplugin", &ViewerOptions::encryptionPlugin},
};

constexpr const char* Password = "-password";
constexpr const char* PasswordDescriptor = "-passwordfd";
constexpr const char* Proxy = "-proxy";
constexpr const char* Parent = "-parent";
constexpr const char* ControlDescriptor = "-controlfd";
constexpr const char* NoCursorShape = "-nocursorshape";
constexpr const char* NoRemoteCursor = "-noremotecursor";

// Compares whole words without regard to case: "-VIEWONLY" matches, "-view" does not. So
// "-password" does not catch "-passwordfd" either.
bool Is(const QString& word, const char* name) {
    return word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Decimal, as the manager writes it, or hexadecimal after "0x", as X tools show window ids; never
// 0, which names no window.
std::optional<quint32> ParseWindow(const QString& text) {
    const bool hexadecimal = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    bool number = false;
    // "0x1a00007" and "27262983" name the same window. A value that does not fit 32 bits fails the
    // conversion and is refused like other bad text.
    const uint value = hexadecimal ? text.mid(2).toUInt(&number, 16) : text.toUInt(&number, 10);
    if (!number || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

CommandLine::Result CommandLine::Parse(const QStringList& words) {
    Result result;
    ViewerOptions& options = result.options;
    bool hostGiven = false;
    bool optionsEnded = false;
    const qsizetype count = words.size();

    const auto fail = [&result](const QString& message) {
        result.error = message;
        return result;
    };
    // Whatever the next word looks like, it is the value: one that held an option's name would
    // otherwise switch that option on.
    const auto nextValue = [&words, count](qsizetype& index) -> std::optional<QString> {
        if (index + 1 < count)
            return words[++index];
        return std::nullopt;
    };

    for (qsizetype index = 0; index < count; ++index) {
        const QString& word = words[index];
        if (!optionsEnded && word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && word.startsWith(u'-')) {
            if (Is(word, Password)) {
                const std::optional<QString> value = nextValue(index);
                if (!value)
                    return fail(QStringLiteral("option %1 needs a value").arg(Password));
                options.password = *value;
                result.passwordWord = static_cast<int>(index);
                continue;
            }
            if (Is(word, PasswordDescriptor) || Is(word, ControlDescriptor)) {
                const std::optional<QString> value = nextValue(index);
                bool number = false;
                const int descriptor = value ? value->toInt(&number) : -1;
                if (!number || descriptor < 0)
                    return fail(
                        QStringLiteral("option %1 needs a descriptor number").arg(word.toLower()));
                (Is(word, PasswordDescriptor) ? options.passwordDescriptor
                                              : options.controlDescriptor) = descriptor;
                continue;
            }
            if (Is(word, Parent)) {
                const std::optional<QString> value = nextValue(index);
                const std::optional<quint32> window = value ? ParseWindow(*value) : std::nullopt;
                if (!window)
                    return fail(QStringLiteral("option %1 needs a window id").arg(Parent));
                options.parentWindow = *window;
                continue;
            }
            if (word.startsWith(QLatin1String(Proxy), Qt::CaseInsensitive)) {
                // A repeater's address may be joined to the option without a blank.
                std::optional<QString> address =
                    word.mid(static_cast<qsizetype>(std::strlen(Proxy)));
                if (address->isEmpty())
                    address = nextValue(index);
                const std::optional<QString> id = nextValue(index);
                if (!address || address->isEmpty() || !id || id->isEmpty()) {
                    return fail(
                        QStringLiteral("option -proxy needs the repeater's address and the ID"));
                }
                if (!ServerAddress::Parse(*address, ServerAddress::RepeaterPort, options.host,
                                          options.port))
                    return fail(QStringLiteral("invalid repeater address \"%1\"").arg(*address));
                options.viaRepeater = true;
                options.repeaterId = *id;
                continue;
            }
            if (Is(word, NoCursorShape)) {
                options.cursor = ViewerOptions::Cursor::LocalOnly;
                continue;
            }
            if (Is(word, NoRemoteCursor)) {
                options.cursor = ViewerOptions::Cursor::NoRemote;
                continue;
            }
            const auto level = std::find_if(Levels.begin(), Levels.end(),
                                            [&word](const Level& l) { return Is(word, l.name); });
            if (level != Levels.end()) {
                const std::optional<QString> value = nextValue(index);
                bool number = false;
                const int chosen = value ? value->toInt(&number) : -1;
                if (!number || chosen < 0 || chosen > 9)
                    return fail(
                        QStringLiteral("option %1 needs a level from 0 to 9").arg(level->name));
                options.*level->member = chosen;
                continue;
            }
            const auto flag = std::find_if(Flags.begin(), Flags.end(),
                                           [&word](const Flag& f) { return Is(word, f.name); });
            if (flag != Flags.end()) {
                options.*flag->member = true;
                continue;
            }
            const auto text = std::find_if(Texts.begin(), Texts.end(),
                                           [&word](const Text& t) { return Is(word, t.name); });
            if (text == Texts.end())
                return fail(QStringLiteral("unknown option \"%1\"").arg(word));
            const std::optional<QString> value = nextValue(index);
            if (!value)
                return fail(QStringLiteral("option %1 needs a value").arg(text->name));
            options.*text->member = *value;
            continue;
        }
        if (hostGiven)
            return fail(QStringLiteral("more than one server given (\"%1\")").arg(word));
        QString host;
        quint16 port = 0;
        if (!ServerAddress::Parse(word, ServerAddress::ServerPort, host, port))
            return fail(QStringLiteral("invalid server address \"%1\"").arg(word));
        hostGiven = true;
        options.host = host;
        options.port = port;
    }
    if (hostGiven && options.viaRepeater)
        return fail(QStringLiteral("give either a server or -proxy, not both"));
    if (!hostGiven && !options.viaRepeater)
        return fail(QStringLiteral("no server given"));
    return result;
}

std::optional<QString> CommandLine::ReadPassword(int descriptor) {
    QByteArray bytes;
    std::array<char, 512> chunk{};
    // Wipes both buffers and closes the descriptor on every way out, errors included. The returned
    // text is built before this runs, so it is not cut short.
    const auto clear = qScopeGuard([&] {
        explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
        explicit_bzero(chunk.data(), chunk.size());
        if (descriptor >= 0)
            ::close(descriptor);
    });
    // Reserved whole, so that growing leaves no copy of the password behind in freed memory.
    bytes.reserve(MaxPasswordBytes);
    for (;;) {
        // Reading goes on until the end of the data, so with a pipe this blocks until every write
        // end is closed.
        const ssize_t received = ::read(descriptor, chunk.data(), chunk.size());
        if (received == 0)
            break;
        if (received < 0 && errno == EINTR)
            continue;
        // The limit counts the closing line break too. Checked before appending, it also keeps
        // bytes within the reserved space. Too long a password is an error, not cut; empty input
        // gives an empty password, not nullopt.
        if (received < 0 || bytes.size() + received > MaxPasswordBytes)
            return std::nullopt;
        bytes.append(chunk.data(), received);
    }
    // "echo secret |" ends the password with a line break that is no part of it; the manager
    // ends every password with one, so a password's own last line break survives.
    qsizetype length = bytes.size();
    // Only one break goes: "ab\n\n" becomes "ab\n", and a carriage return before the break stays.
    if (length > 0 && bytes.at(length - 1) == '\n')
        --length;
    return QString::fromUtf8(bytes.constData(), length);
}

// Overwrites the argument in place up to its terminator, so it needs the writable original; the
// words Parse was given are separate strings and stay as they are.
void CommandLine::Scrub(char* argument) {
    // explicit_bzero, unlike memset, is never dropped as a store that nothing reads.
    explicit_bzero(argument, std::strlen(argument));
}

QString CommandLine::Usage() {
    return QStringLiteral(
        "usage: vncviewer [OPTION...] [--] HOST[:PORT]\n"
        "       vncviewer [OPTION...] -proxy REPEATER[:PORT] ID-TEXT\n"
        "options: [-password PASSWORD | -passwordfd FD] [-user NAME] [-classname CLASS]\n"
        "         [-parent WINDOW] [-controlfd FD]\n"
        "         [-viewOnly] [-nocursorshape | -noremotecursor] [-encoding NAME]\n"
        "         [-quality 0-9] [-compresslevel 0-9]\n"
        "         [-disableclipboard] [-InfoMsg TEXT] [-dsmplugin NAME] [-JapKeyboard]\n"
        "         [-nostatus] [-directx] [-noborder] [-notoolbar]\n"
        "Each option that takes a value takes the next word as it stands. -passwordfd reads the\n"
        "password from descriptor FD up to its end, less one closing line break. -parent creates\n"
        "the window inside the X window WINDOW (decimal, or hexadecimal after 0x). -controlfd\n"
        "names a manager's control channel, on which the connection's state is reported.\n");
}
