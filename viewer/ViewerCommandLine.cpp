#include "ViewerCommandLine.h"

namespace {

bool IsSeparator(QChar c) {
    return c == u' ' || c == u'\t';
}

// Has to cover each character that IsSeparator accepts, or Split would cut an unquoted value in
// two. Backslashes alone need no quotes, as they are literal away from a double quote.
bool NeedsQuotes(const QString& value) {
    return value.contains(u' ') || value.contains(u'\t') || value.contains(u'"');
}

// Between the quotes, only backslashes that end up in front of a double quote (an inner one or
// the closing one) are doubled; all others stand for themselves.
QString Quoted(const QString& value) {
    QString result = u"\""_qs;
    qsizetype backslashes = 0;
    for (const QChar c : value) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // The run is doubled and one more backslash escapes the quote: a\"b has a run of 1, so
            // 3 backslashes are written, which Split reads as one backslash and a literal quote.
            result += QString(2 * backslashes + 1, u'\\');
        } else {
            result += QString(backslashes, u'\\');
        }
        backslashes = 0;
        result += c;
    }
    // A value ending in one backslash gets two here; a single one would escape the closing quote
    // and let the argument run on into the next option.
    result += QString(2 * backslashes, u'\\');
    result += u'"';
    return result;
}

QString Argument(const QString& value) {
    return NeedsQuotes(value) ? Quoted(value) : value;
}

} // namespace

QString ViewerCommandLine::Build(const QString& sessionName, const SessionRecord& record) {
    QString line = u"vncviewer.exe"_qs;
    if (record.useRepeater) {
        line += u" -proxy "_qs + Argument(record.repeater) + u' ' + Argument(record.idNumber);
    } else {
        line += u' ' + Argument(record.host);
    }
    line += u" -password "_qs + Argument(record.password);
    // The prefix is joined before quoting, so session "my pc" gives "vnc_my pc" as one quoted
    // word.
    line += u" -nostatus -directx -noborder -notoolbar -classname "_qs +
            Argument(u"vnc_"_qs + sessionName);
    if (record.viewOnly)
        line += u" -viewOnly"_qs;
    // Cursor types other than 1 and 3 add no option.
    if (record.cursorType == 1)
        line += u" -nocursorshape"_qs;
    else if (record.cursorType == 3)
        line += u" -noremotecursor"_qs;
    if (!record.encoder.isEmpty())
        line += u" -encoding "_qs + Argument(record.encoder);
    if (!record.user.isEmpty())
        line += u" -user "_qs + Argument(record.user);
    if (record.disableClipboard)
        line += u" -disableclipboard"_qs;
    if (!record.notification.isEmpty())
        line += u" -InfoMsg "_qs + Quoted(record.notification);
    if (record.useEncryption)
        line += u" -dsmplugin "_qs + Argument(record.encryptionPlugin);
    if (record.alternativeKeybaord)
        line += u" -JapKeyboard"_qs;
    return line;
}

QStringList ViewerCommandLine::Arguments(const QString& sessionName, const SessionRecord& record,
                                         quintptr hostWindow) {
    QStringList arguments{
        u"-passwordfd"_qs, u"0"_qs,          u"-nostatus"_qs,  u"-directx"_qs,
        u"-noborder"_qs,   u"-notoolbar"_qs, u"-classname"_qs, u"vnc_"_qs + sessionName};
    if (hostWindow != 0)
        arguments << u"-parent"_qs << QString::number(hostWindow) << u"-controlfd"_qs
                  << QString::number(ControlDescriptor);
    if (record.viewOnly)
        arguments << u"-viewOnly"_qs;
    if (record.cursorType == 1)
        arguments << u"-nocursorshape"_qs;
    else if (record.cursorType == 3)
        arguments << u"-noremotecursor"_qs;
    if (!record.encoder.isEmpty())
        arguments << u"-encoding"_qs << record.encoder;
    // Options of our own viewer, after the original ones; a level out of range is not passed.
    if (record.jpegQuality >= 0 && record.jpegQuality <= 9)
        arguments << u"-quality"_qs << QString::number(record.jpegQuality);
    if (record.compressLevel >= 0 && record.compressLevel <= 9)
        arguments << u"-compresslevel"_qs << QString::number(record.compressLevel);
    if (!record.user.isEmpty())
        arguments << u"-user"_qs << record.user;
    if (record.disableClipboard)
        arguments << u"-disableclipboard"_qs;
    if (!record.notification.isEmpty())
        arguments << u"-InfoMsg"_qs << record.notification;
    if (record.useEncryption)
        arguments << u"-dsmplugin"_qs << record.encryptionPlugin;
    if (record.alternativeKeybaord)
        arguments << u"-JapKeyboard"_qs;
    if (record.useRepeater)
        arguments << u"-proxy"_qs << record.repeater << record.idNumber;
    else
        arguments << u"--"_qs << record.host;
    return arguments;
}

QStringList ViewerCommandLine::Split(const QString& commandLine) {
    QStringList arguments;
    QString current;
    // An argument exists once any character of it, or a quote, has been read: "" is an empty one.
    bool started = false;
    bool quoted = false;
    qsizetype backslashes = 0;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        // Backslashes are only counted here, because their meaning depends on the character that
        // follows the run.
        if (c == u'\\') {
            ++backslashes;
            started = true;
            continue;
        }
        if (c == u'"') {
            // Three backslashes before a quote give one backslash and a literal quote; two give
            // one backslash and a quote that opens or closes a stretch.
            current += QString(backslashes / 2, u'\\');
            const bool escaped = backslashes % 2 == 1;
            backslashes = 0;
            started = true;
            if (escaped) {
                current += c;
            } else if (quoted && i + 1 < commandLine.size() && commandLine.at(i + 1) == u'"') {
                current += c;
                // Skips the second quote of the pair and leaves the stretch open, so "a""b" yields
                // a"b.
                ++i;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        // No quote followed the run, so it is literal. This comes before the separator test so
        // that a backslash just before a blank stays with its own argument.
        current += QString(backslashes, u'\\');
        backslashes = 0;
        if (IsSeparator(c) && !quoted) {
            if (started)
                arguments += current;
            current.clear();
            started = false;
            continue;
        }
        current += c;
        started = true;
    }
    // A run at the very end of the line is literal too, and an argument whose quote was never
    // closed is still returned.
    current += QString(backslashes, u'\\');
    if (started)
        arguments += current;
    return arguments;
}
