#pragma once

#include "ViewerMessage.h"

#include <QtGlobal>
#include <optional>

// Where a key the user presses in the viewer's window goes: to the remote machine, or to the
// manager that embeds the viewer.
//
// The host key (F8 unless the manager names another) always goes to the manager, which opens the
// session's menu; the remote gets it only through that menu's "Send F8". While the keyboard is not
// grabbed the manager's own shortcuts go to it too (Ctrl+W closes the tab, Ctrl+Tab and Ctrl+PgDn
// go to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp to the one before), so that the user is never
// locked in a session; while it is grabbed they reach the remote like every other key. A viewer
// that no manager embeds hands nothing over. A plain value, free of X.
class KeyRouting {
public:
    // The modifiers held with a key, as the X server's key event state has them.
    enum Modifier : unsigned {
        Shift = 1U << 0,
        Control = 1U << 2,
        Alt = 1U << 3,
    };

    static constexpr quint32 F8 = 0xffc5;

    bool Embedded() const { return embedded_; }
    void SetEmbedded(bool embedded) { embedded_ = embedded; }
    bool Grabbed() const { return grabbed_; }
    void SetGrabbed(bool grabbed) { grabbed_ = grabbed; }
    quint32 HostKey() const { return hostKey_; }
    // A keysym of 0 keeps the key there was.
    void SetHostKey(quint32 keysym);

    // The manager's key for a press of keysym with modifiers held, or nothing when the press goes
    // to the remote.
    std::optional<ViewerMessage::ManagerKey> Route(quint32 keysym, unsigned modifiers) const;

private:
    bool embedded_ = false;
    bool grabbed_ = false;
    quint32 hostKey_ = F8;
};
