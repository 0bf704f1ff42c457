#pragma once

#include "ViewerMessage.h"

#include <QSize>
#include <QtGlobal>
#include <array>
#include <optional>
#include <variant>

// The manager's messages to the viewer and the viewer's reports back (docs/viewer-protocol.md),
// free of any X call so that every rule is tested on plain values.
class ViewerProtocol {
public:
    // Copy-data kinds.
    static constexpr qint32 RatioReport = ViewerMessage::RatioKind;
    static constexpr qint32 ScreenCountReport = ViewerMessage::ScreenCountKind;
    static constexpr qint32 ScreenChoice = ViewerMessage::ScreenChoiceKind;

    // The viewer's command numbers.
    enum class Command : quint32 {
        CtrlAltDel = ViewerMessage::CtrlAltDelCommand,
        Settings = ViewerMessage::SettingsCommand,
        FileTransfer = ViewerMessage::FileTransferCommand,
        Snapshot = ViewerMessage::SnapshotCommand,
        Chat = ViewerMessage::ChatCommand,
    };

    // A format-32 client message as it arrived: its type atom, target window and data.l[].
    struct ClientMessage {
        quint32 type = 0;
        quint32 window = 0;
        std::array<quint32, 5> data{};
    };

    // The host panel has announced itself: reports go to this window from now on.
    struct Announcement {
        quint32 host = 0;
    };
    // Show only one remote screen, counted from 0.
    struct ScreenSelection {
        int index = 0;
    };
    // The keyboard and the screen of the session: one of ViewerMessage's KeyboardGrabKind,
    // SendKeyKind, ScalingKind, HostKeyKind and ViewOnlyKind with its payload, checked.
    struct SessionControl {
        qint32 kind = 0;
        qint32 payload = 0;
    };
    using Message = std::variant<Announcement, ScreenSelection, Command, SessionControl>;

    // The message for this viewer window, or nothing when the type, the target or a value is not
    // one of the protocol's. The atoms are the interned values of ViewerMessage's names.
    static std::optional<Message> Decode(const ClientMessage& message, quint32 viewerWindow,
                                         quint32 copyDataAtom, quint32 sysCommandAtom);

    // The session control in a copy-data block, or nothing when the block is none or its payload is
    // out of range.
    static std::optional<SessionControl> DecodeSessionControl(const ViewerMessage::CopyData& block);

    // The data.l[] of a copy-data report to the host panel.
    static std::array<quint32, 5> Report(qint32 kind, quint32 viewerWindow, qint32 payload);

    // Width / height × 100, rounded, at least 1; 1 for an empty picture.
    static qint32 AspectRatio(QSize picture);
};
