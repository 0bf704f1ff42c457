#pragma once

#include "ViewerOptions.h"

#include <QString>
#include <QStringList>

// The viewer's command line. The manager builds it as one Windows command line and starts the
// viewer with the words that CommandLineToArgvW's rules make of it, so the viewer reads words as
// they come; options are matched without regard to case, as Windows viewers do. Pure functions,
// no state.
class CommandLine {
public:
    // Outcome of Parse: error is empty on success. passwordWords are the indexes in the parsed
    // words that make up the password.
    struct Result {
        ViewerOptions options;
        QString error;
        QList<int> passwordWords;
    };

    // Parses the words that follow the program name. The manager quotes a value with blanks, but
    // a command line written by hand may not, so the values of -password, -user and -classname
    // each run to the next option, their words joined by one blank. The error never holds a
    // password, so it may be printed as it stands.
    static Result Parse(const QStringList& words);

    // Overwrites one argument in place, so that the process list no longer shows it.
    static void Scrub(char* argument);

    // The usage text printed with a parse error.
    static QString Usage();
};
