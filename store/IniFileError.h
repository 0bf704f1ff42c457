#pragma once

#include <QString>
#include <stdexcept>

// A settings file that cannot be read or replaced. The message names the file and the system's
// reason, so it can be shown to the user as it is.
class IniFileError : public std::runtime_error {
public:
    IniFileError(const QString& fileName, const QString& action, const QString& reason);

    const QString& FileName() const { return fileName_; }

protected:
    IniFileError(const QString& fileName, const std::string& message);

private:
    QString fileName_;
};
