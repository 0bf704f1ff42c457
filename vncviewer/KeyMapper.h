#pragma once

#include <QString>
#include <QtGlobal>

// Turns a key event into the X keysym that RFB key messages carry.
class KeyMapper {
public:
    // nativeKeysym is what the platform reports (Qt's xcb platform gives the X keysym as the
    // native virtual key); it wins when set. Otherwise the Qt key code, then the text produced,
    // give the keysym. 0 means there is none to send.
    static quint32 Keysym(int qtKey, const QString& text, quint32 nativeKeysym);

    // The keys of the Ctrl-Alt-Del command.
    static constexpr quint32 ControlL = 0xffe3;
    static constexpr quint32 AltL = 0xffe9;
    static constexpr quint32 Delete = 0xffff;
};
