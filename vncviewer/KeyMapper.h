#pragma once

#include <QtGlobal>

// The X keysyms that RFB key messages carry for the keys the viewer presses by itself; keys the
// user types reach the server with the keysym the X server gives their event.
class KeyMapper {
public:
    // The keys of the Ctrl-Alt-Del command.
    static constexpr quint32 ControlL = 0xffe3;
    static constexpr quint32 AltL = 0xffe9;
    static constexpr quint32 Delete = 0xffff;

    KeyMapper() = delete;
};
