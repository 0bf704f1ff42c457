#include "CommandLine.h"

#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr quint16 ServerPort = 5900;
// The port on which repeaters commonly wait for viewers.
constexpr quint16 RepeaterPort = 5901;

struct Flag {
    const char* name;
    bool ViewerOptions::*member;
};

struct Text {
    const char* name;
    QString ViewerOptions::*member;
    // A value with blanks that was not quoted (a command line written by hand) arrives as several
    // words.
    bool runsToNextOption;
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

const std::array Texts{
    Text{"-user", &ViewerOptions::user, true},
    Text{"-classname", &ViewerOptions::className, true},
    Text{"-encoding", &ViewerOptions::encoding, false},
    Text{"-InfoMsg", &ViewerOptions::infoMessage, false},
    Text{"-dsmplugin", &ViewerOptions::encryptionPlugin, false},
};

constexpr const char* Password = "-password";
constexpr const char* Proxy = "-proxy";
constexpr const char* NoCursorShape = "-nocursorshape";
constexpr const char* NoRemoteCursor = "-noremotecursor";

bool Is(const QString& word, const char* name) {
    return word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool IsOption(const QString& word) {
    if (Is(word, Password) || Is(word, Proxy) || Is(word, NoCursorShape) ||
        Is(word, NoRemoteCursor)) {
        return true;
    }
    for (const Flag& flag : Flags) {
        if (Is(word, flag.name)) {
            return true;
        }
    }
    for (const Text& text : Texts) {
        if (Is(word, text.name)) {
            return true;
        }
    }
    return false;
}

// "host", "host:port" or "[v6 address]:port"; a bare IPv6 address has more than one colon and
// no port.
bool ParseAddress(const QString& text, quint16 defaultPort, QString& host, quint16& port) {
    QString portText;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            return false;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) {
                return false;
            }
            portText = rest.mid(1);
        }
    } else if (text.count(u':') == 1) {
        host = text.section(u':', 0, 0);
        portText = text.section(u':', 1);
    } else {
        host = text;
    }
    if (host.isEmpty()) {
        return false;
    }
    port = defaultPort;
    if (portText.isNull()) {
        return true;
    }
    bool number = false;
    const uint value = portText.toUInt(&number);
    if (!number || value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<quint16>(value);
    return true;
}

} // namespace

CommandLine::Result CommandLine::Parse(const QStringList& words) {
    Result result;
    ViewerOptions& options = result.options;
    bool hostGiven = false;
    const qsizetype count = words.size();

    const auto fail = [&result](const QString& message) {
        result.error = message;
        return result;
    };
    const auto nextValue = [&words, count](qsizetype& index) -> std::optional<QString> {
        if (index + 1 < count && !IsOption(words[index + 1])) {
            return words[++index];
        }
        return std::nullopt;
    };
    // The words up to the next option, joined by one blank each; taken receives their indexes.
    // Only a password takes words that look like options too: no piece of it may ever end up
    // in an error message.
    const auto valueToNextOption = [&words, count](qsizetype& index, QList<int>& taken,
                                                   bool secret) -> std::optional<QString> {
        QStringList parts;
        while (index + 1 < count && !IsOption(words[index + 1]) &&
               (secret || parts.isEmpty() || !words[index + 1].startsWith(u'-'))) {
            parts << words[++index];
            taken << static_cast<int>(index);
        }
        if (parts.isEmpty()) {
            return std::nullopt;
        }
        return parts.join(u' ');
    };

    for (qsizetype index = 0; index < count; ++index) {
        const QString& word = words[index];
        if (Is(word, Password)) {
            // The manager always passes the option, and an empty password leaves no word.
            options.password =
                valueToNextOption(index, result.passwordWords, true).value_or(QString());
            continue;
        }
        if (word.startsWith(QLatin1String(Proxy), Qt::CaseInsensitive)) {
            // The manager may join the repeater's address to the option without a blank.
            QString address = word.mid(static_cast<qsizetype>(std::strlen(Proxy)));
            if (address.isEmpty()) {
                address = nextValue(index).value_or(QString());
            }
            const std::optional<QString> id = nextValue(index);
            if (address.isEmpty() || !id || id->isEmpty()) {
                return fail(
                    QStringLiteral("option -proxy needs the repeater's address and the ID"));
            }
            if (!ParseAddress(address, RepeaterPort, options.host, options.port)) {
                return fail(QStringLiteral("invalid repeater address \"%1\"").arg(address));
            }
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
        bool matched = false;
        for (const Flag& flag : Flags) {
            if (Is(word, flag.name)) {
                options.*flag.member = true;
                matched = true;
            }
        }
        for (const Text& text : Texts) {
            if (Is(word, text.name)) {
                QList<int> taken;
                const std::optional<QString> value = text.runsToNextOption
                                                         ? valueToNextOption(index, taken, false)
                                                         : nextValue(index);
                if (!value) {
                    return fail(QStringLiteral("option %1 needs a value").arg(text.name));
                }
                options.*text.member = *value;
                matched = true;
            }
        }
        if (matched) {
            continue;
        }
        if (word.startsWith(u'-')) {
            return fail(QStringLiteral("unknown option \"%1\"").arg(word));
        }
        if (hostGiven) {
            return fail(QStringLiteral("more than one server given (\"%1\")").arg(word));
        }
        QString host;
        quint16 port = 0;
        if (!ParseAddress(word, ServerPort, host, port)) {
            return fail(QStringLiteral("invalid server address \"%1\"").arg(word));
        }
        hostGiven = true;
        options.host = host;
        options.port = port;
    }
    if (hostGiven && options.viaRepeater) {
        return fail(QStringLiteral("give either a server or -proxy, not both"));
    }
    if (!hostGiven && !options.viaRepeater) {
        return fail(QStringLiteral("no server given"));
    }
    return result;
}

void CommandLine::Scrub(char* argument) {
    // explicit_bzero, unlike memset, is never dropped as a store that nothing reads.
    explicit_bzero(argument, std::strlen(argument));
}

QString CommandLine::Usage() {
    return QStringLiteral(
        "usage: vncviewer HOST[:PORT] | -proxy REPEATER[:PORT] ID-TEXT\n"
        "                 [-password PASSWORD] [-user NAME] [-classname CLASS] [-viewOnly]\n"
        "                 (these three values may hold blanks: each runs to the next option)\n"
        "                 [-nocursorshape | -noremotecursor] [-encoding NAME]\n"
        "                 [-disableclipboard] [-InfoMsg TEXT] [-dsmplugin NAME] [-JapKeyboard]\n"
        "                 [-nostatus] [-directx] [-noborder] [-notoolbar]\n");
}
