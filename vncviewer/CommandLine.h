#pragma once

#include "ViewerOptions.h"

#include <QString>
#include <QStringList>
#include <optional>

// The viewer's command line, one argument a word. Options are matched without regard to case, as
// Windows viewers do; an option that takes a value takes the next word as it stands, whatever it
// looks like, so no value can turn into an option. "--" ends the options: the server follows.
// Pure functions, no state, but for ReadPassword.
class CommandLine {
public:
    // A password longer than this is refused rather than read without end.
    static constexpr qsizetype MaxPasswordBytes = 64 * 1024;

    // Outcome of Parse: error is empty on success. passwordWord is the index in the parsed words
    // of the value of -password, or -1.
    struct Result {
        ViewerOptions options;
        QString error;
        int passwordWord = -1;
    };

    // Parses the words that follow the program name. The error never holds a password, so it may
    // be printed as it stands.
    static Result Parse(const QStringList& words);

    // Reads a password from descriptor up to its end and closes it; the bytes are UTF-8, and one
    // closing line break is dropped. Nothing when it cannot be read or is too long. Every buffer
    // that held it is cleared.
    static std::optional<QString> ReadPassword(int descriptor);

    // Overwrites one argument in place, so that the process list no longer shows it.
    static void Scrub(char* argument);

    // The usage text printed with a parse error.
    static QString Usage();
};
