#pragma once

#include "SessionRecord.h"

#include <QString>
#include <QStringList>

// The viewer program's command line, built from a session: as one line by the Windows command-line
// convention (the one CommandLineToArgvW reads), shown to people and used where a process takes one
// line, and as an argument vector where a process takes one. The line's convention:
// - arguments are separated by blanks and tabs;
// - double quotes group what lies between them, blanks included;
// - backslashes are literal unless a double quote follows them: then each pair stands for one
//   backslash, and an odd one left over makes the quote a literal character.
//
// Pure functions: no platform call, no state.
class ViewerCommandLine {
public:
    // The viewer's descriptor of its control channel, given with "-controlfd".
    static constexpr int ControlDescriptor = 4;

    // "vncviewer.exe" followed by the session's options, in their fixed order. A value holding a
    // blank, a tab or a double quote is quoted so that it reaches the viewer as one argument; any
    // other value is inserted exactly as stored, an empty one as nothing. The notification is
    // always put between double quotes.
    static QString Build(const QString& sessionName, const SessionRecord& record);

    // The session's options as the viewer's arguments, program word left out, for a platform that
    // hands a process its arguments one by one. Every option that takes a value is followed by
    // exactly one argument, its value as stored, empty or not, whatever it looks like; the server
    // comes last, after "--", so that no value is ever read as an option. The password is not
    // among them: "-passwordfd" names the viewer's standard input, on which it is handed over.
    // A hostWindow other than 0 is named with "-parent", so that the viewer creates its window
    // inside it and never shows it as a window of its own, and "-controlfd" names the viewer's
    // control channel, on which it reports its connection's state (ViewerProcess sets it up).
    static QStringList Arguments(const QString& sessionName, const SessionRecord& record,
                                 quintptr hostWindow = 0);

    // The arguments of commandLine, the program word first. A pair of double quotes inside a
    // quoted stretch stands for one literal double quote, as the C runtime reads it.
    static QStringList Split(const QString& commandLine);

    ViewerCommandLine() = delete;
};
