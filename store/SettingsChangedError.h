#pragma once

#include "IniFileError.h"

// A write refused because the file's protection changed under the writer: another program set,
// changed or removed the master password since this one verified it. Writing on would leave the
// file's sessions under two passwords, so nothing is written.
class SettingsChangedError : public IniFileError {
public:
    explicit SettingsChangedError(const QString& fileName);
};
