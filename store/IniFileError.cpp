#include "IniFileError.h"

IniFileError::IniFileError(const QString& fileName, const QString& action, const QString& reason)
    : std::runtime_error(QStringLiteral("Cannot %1 the settings file \"%2\": %3")
                             .arg(action, fileName, reason)
                             .toStdString())
    , fileName_(fileName) {}
