/*
 * Builds the message once, as UTF-8, filling all three markers in one pass, so a "%3" inside a
 * file name stays literal.
 */
#include "IniFileError.h"

IniFileError::IniFileError(const QString& fileName, const QString& action, const QString& reason)
    : IniFileError(fileName, QStringLiteral("Cannot %1 the settings file \"%2\": %3")
                                 .arg(action, fileName, reason)
                                 .toStdString()) {}

IniFileError::IniFileError(const QString& fileName, const std::string& message)
    : std::runtime_error(message)
    , fileName_(fileName) {}
