/*
 * Hands a finished message to the protected base constructor, bypassing its "Cannot ..." pattern.
 */
#include "SettingsChangedError.h"

SettingsChangedError::SettingsChangedError(const QString& fileName)
    : IniFileError(fileName, "The settings file was protected or its master password changed by "
                             "another program; restart to use it") {}
