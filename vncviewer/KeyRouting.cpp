#include "KeyRouting.h"

namespace {

constexpr quint32 Tab = 0xff09;
// Shift+Tab, as X gives it under most keymaps.
constexpr quint32 LeftTab = 0xfe20;
constexpr quint32 PageUp = 0xff55;
constexpr quint32 PageDown = 0xff56;

} // namespace

void KeyRouting::SetHostKey(quint32 keysym) {
    if (keysym != 0)
        hostKey_ = keysym;
}

std::optional<ViewerMessage::ManagerKey> KeyRouting::Route(quint32 keysym,
                                                           unsigned modifiers) const {
    if (!embedded_)
        return std::nullopt;
    // With Ctrl or Alt the host key is another key for the remote (Ctrl+Alt+F8 switches its
    // console), so only the key alone, or with Shift, opens the menu.
    if (keysym == hostKey_ && (modifiers & (Control | Alt)) == 0)
        return ViewerMessage::HostKeyPressed;
    if (grabbed_ || (modifiers & Control) == 0 || (modifiers & Alt) != 0)
        return std::nullopt;
    const bool shift = (modifiers & Shift) != 0;
    switch (keysym) {
    case 'w':
    case 'W':
        return shift ? std::nullopt : std::optional(ViewerMessage::CloseTabKey);
    case Tab:
        return shift ? ViewerMessage::PreviousTabKey : ViewerMessage::NextTabKey;
    case LeftTab:
        return ViewerMessage::PreviousTabKey;
    case PageDown:
        return shift ? std::nullopt : std::optional(ViewerMessage::NextTabKey);
    case PageUp:
        return shift ? std::nullopt : std::optional(ViewerMessage::PreviousTabKey);
    default:
        return std::nullopt;
    }
}
