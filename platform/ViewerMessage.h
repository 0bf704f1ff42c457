#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The five 32-bit values of the viewer protocol's client messages (docs/viewer-protocol.md), free
// of Qt and X types so that the manager and our own viewer programs read and write them alike. The
// atoms are named here; interning them is the caller's business.
struct ViewerMessage {
    using Fields = std::array<std::uint32_t, 5>;

    // A copy-data block of one signed 32-bit payload.
    struct CopyData {
        std::int32_t kind = 0;
        std::uint32_t handle = 0;
        std::int32_t payload = 0;

        bool operator==(const CopyData&) const = default;
    };

    // Copy-data kinds: the viewer's reports (and the announcements that ask for them), and the
    // manager's choice of one remote screen.
    static constexpr std::int32_t RatioKind = 0;
    static constexpr std::int32_t ScreenCountKind = 1;
    static constexpr std::int32_t ScreenChoiceKind = 2;

    // The keyboard and the screen of a session, each message its own copy-data kind. Manager to
    // viewer, handle the host panel:
    //   KeyboardGrabKind: 1 every key goes to the remote while the viewer has the focus, 0 not;
    //   SendKeyKind: a keysym the viewer presses and releases on the remote;
    //   ScalingKind: a Scaling;
    //   HostKeyKind: the keysym of the key that opens the session's menu;
    //   ViewOnlyKind: 1 no input reaches the remote, 0 it does again.
    static constexpr std::int32_t KeyboardGrabKind = 16;
    static constexpr std::int32_t SendKeyKind = 17;
    static constexpr std::int32_t ScalingKind = 18;
    static constexpr std::int32_t HostKeyKind = 19;
    static constexpr std::int32_t ViewOnlyKind = 20;
    // Viewer to manager, to the host panel:
    //   ManagerKeyKind: a ManagerKey the user pressed, which the remote did not get;
    //   PictureSizeKind: the remote picture's width << 16 | its height;
    //   ResizeRefusedKind: the server did not take the size asked for (payload 0);
    //   PictureQualityKind: the user chose another quality in the viewer's settings, as
    //   EncodeQuality has it.
    static constexpr std::int32_t ManagerKeyKind = 24;
    static constexpr std::int32_t PictureSizeKind = 25;
    static constexpr std::int32_t ResizeRefusedKind = 26;
    static constexpr std::int32_t PictureQualityKind = 27;

    // The encodings a user can prefer, by their index in a quality report, in the order offered.
    static constexpr std::array<const char*, 5> PictureEncodings{"tight", "zrle", "zywrle",
                                                                 "hextile", "zlib"};
    // Encoding index << 8 | JPEG quality << 4 | compression level, each level 0 to 9.
    static constexpr std::int32_t EncodeQuality(int encoding, int jpegQuality, int compressLevel) {
        return (encoding << 8) | (jpegQuality << 4) | compressLevel;
    }

    enum ManagerKey : std::int32_t {
        HostKeyPressed = 1,
        CloseTabKey = 2,
        NextTabKey = 3,
        PreviousTabKey = 4,
    };
    enum Scaling : std::int32_t {
        FitScaling = 0,
        OneToOneScaling = 1,
        ResizeRemoteScaling = 2,
    };
    static constexpr std::int32_t EncodeSize(int width, int height) {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(width) << 16) |
                                         (static_cast<std::uint32_t>(height) & 0xffffU));
    }

    // The viewer's own command numbers, sent as system commands.
    enum Command : std::uint32_t {
        CtrlAltDelCommand = 110,
        SettingsCommand = 1007,
        FileTransferCommand = 50100,
        SnapshotCommand = 50110,
        ChatCommand = 50112,
    };

    static constexpr const char* CopyDataAtom = "_CORVISTO_COPYDATA";
    static constexpr const char* SysCommandAtom = "_CORVISTO_SYSCOMMAND";
    static constexpr const char* ProtocolsAtom = "WM_PROTOCOLS";
    static constexpr const char* DeleteWindowAtom = "WM_DELETE_WINDOW";

    static Fields EncodeCopyData(const CopyData& block);
    static Fields EncodeSysCommand(std::uint32_t command);
    static Fields EncodeDeleteWindow(std::uint32_t deleteWindowAtom);

    // Empty when the fields do not carry exactly one 32-bit payload.
    static std::optional<CopyData> DecodeCopyData(const Fields& fields);
    static std::uint32_t DecodeSysCommand(const Fields& fields) { return fields[0]; }
    // Whether a WM_PROTOCOLS message is the close request rather than another protocol.
    static bool IsDeleteWindow(const Fields& fields, std::uint32_t deleteWindowAtom) {
        return fields[0] == deleteWindowAtom;
    }
};
