#pragma once

#include <QString>
#include <QtGlobal>

// The keys a session's host key can be, by the X keysym names the settings file stores ("F8",
// "Pause"...). A name of no such key is F8's, so that a mistyped setting never leaves a session
// without its way out.
class HostKeyName {
public:
    static constexpr quint32 F8 = 0xffc5;

    static quint32 Keysym(const QString& name);
};
