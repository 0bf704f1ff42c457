#include "KeyRouting.h"

#include <gtest/gtest.h>

namespace {

using Key = ViewerMessage::ManagerKey;

constexpr unsigned Ctrl = KeyRouting::Control;
constexpr unsigned Shift = KeyRouting::Shift;
constexpr unsigned Alt = KeyRouting::Alt;
constexpr quint32 F8 = 0xffc5;
constexpr quint32 F9 = 0xffc6;
constexpr quint32 Tab = 0xff09;
constexpr quint32 LeftTab = 0xfe20;
constexpr quint32 PageUp = 0xff55;
constexpr quint32 PageDown = 0xff56;
constexpr quint32 SuperL = 0xffeb;
constexpr quint32 F1 = 0xffbe;

struct Row {
    const char* why;
    quint32 keysym;
    unsigned modifiers;
    // Where the press goes without and with the keyboard grab: nothing is the remote.
    std::optional<Key> ungrabbed;
    std::optional<Key> grabbed;
};

TEST(KeyRoutingTest, TheHostKeyAlwaysAndTheManagersShortcutsOnlyWithoutTheGrabGoToTheManager) {
    const Row rows[] = {
        {"the host key", F8, 0, Key::HostKeyPressed, Key::HostKeyPressed},
        {"the host key with Shift", F8, Shift, Key::HostKeyPressed, Key::HostKeyPressed},
        {"Ctrl+Alt+F8 is the remote's console switch", F8, Ctrl | Alt, std::nullopt, std::nullopt},
        {"Ctrl+W closes the tab", 'w', Ctrl, Key::CloseTabKey, std::nullopt},
        {"Ctrl+W with Caps Lock", 'W', Ctrl, Key::CloseTabKey, std::nullopt},
        {"Ctrl+Shift+W is the remote's", 'W', Ctrl | Shift, std::nullopt, std::nullopt},
        {"Ctrl+Tab", Tab, Ctrl, Key::NextTabKey, std::nullopt},
        {"Ctrl+Shift+Tab", LeftTab, Ctrl | Shift, Key::PreviousTabKey, std::nullopt},
        {"Ctrl+Shift+Tab under a keymap without ISO_Left_Tab", Tab, Ctrl | Shift,
         Key::PreviousTabKey, std::nullopt},
        {"Ctrl+PgDn", PageDown, Ctrl, Key::NextTabKey, std::nullopt},
        {"Ctrl+PgUp", PageUp, Ctrl, Key::PreviousTabKey, std::nullopt},
        {"a plain w", 'w', 0, std::nullopt, std::nullopt},
        {"Tab alone", Tab, 0, std::nullopt, std::nullopt},
        {"Alt+Tab", Tab, Alt, std::nullopt, std::nullopt},
        {"Ctrl+Alt+Tab", Tab, Ctrl | Alt, std::nullopt, std::nullopt},
        {"Super", SuperL, 0, std::nullopt, std::nullopt},
        {"Ctrl+Alt+F1", F1, Ctrl | Alt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        KeyRouting routing;
        routing.SetEmbedded(true);
        EXPECT_EQ(routing.Route(row.keysym, row.modifiers), row.ungrabbed);
        routing.SetGrabbed(true);
        EXPECT_EQ(routing.Route(row.keysym, row.modifiers), row.grabbed);
    }
}

TEST(KeyRoutingTest, TheHostKeyIsASettingAndAViewerOfItsOwnHandsNothingOver) {
    KeyRouting routing;
    routing.SetEmbedded(true);
    routing.SetHostKey(F9);
    EXPECT_EQ(routing.Route(F9, 0), Key::HostKeyPressed);
    EXPECT_EQ(routing.Route(F8, 0), std::nullopt) << "F8 is an ordinary key now";
    routing.SetHostKey(0);
    EXPECT_EQ(routing.HostKey(), F9) << "no key keeps the one there was";
    routing.SetEmbedded(false);
    EXPECT_EQ(routing.Route(F9, 0), std::nullopt);
    EXPECT_EQ(routing.Route('w', Ctrl), std::nullopt);
}

} // namespace
