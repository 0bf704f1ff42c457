#include "ViewerProtocol.h"

#include "ViewerMessage.h"

#include <cmath>

std::optional<ViewerProtocol::Message> ViewerProtocol::Decode(const ClientMessage& message,
                                                              quint32 viewerWindow,
                                                              quint32 copyDataAtom,
                                                              quint32 sysCommandAtom) {
    if (message.window != viewerWindow || viewerWindow == 0) {
        return std::nullopt;
    }
    if (message.type == sysCommandAtom && sysCommandAtom != 0) {
        switch (static_cast<Command>(message.data[0])) {
        case Command::CtrlAltDel:
        case Command::Settings:
        case Command::FileTransfer:
        case Command::Snapshot:
        case Command::Chat:
            return static_cast<Command>(message.data[0]);
        }
        return std::nullopt;
    }
    if (message.type != copyDataAtom || copyDataAtom == 0) {
        return std::nullopt;
    }
    const std::optional<ViewerMessage::CopyData> block =
        ViewerMessage::DecodeCopyData(message.data);
    if (!block) {
        return std::nullopt;
    }
    if (block->kind == RatioReport || block->kind == ScreenCountReport) {
        if (block->payload == 0) {
            return std::nullopt;
        }
        return Announcement{static_cast<quint32>(block->payload)};
    }
    if (const std::optional<SessionControl> control = DecodeSessionControl(*block)) {
        return *control;
    }
    if (block->kind == ScreenChoice) {
        // The toolbar's third button sends 3, not 2.
        switch (block->payload) {
        case 0:
            return ScreenSelection{0};
        case 1:
            return ScreenSelection{1};
        case 3:
            return ScreenSelection{2};
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<ViewerProtocol::SessionControl>
ViewerProtocol::DecodeSessionControl(const ViewerMessage::CopyData& block) {
    // Keysyms are 29-bit values; 0 is none.
    const auto keysym = [](qint32 payload) { return payload > 0 && payload < (1 << 29); };
    bool valid = false;
    switch (block.kind) {
    case ViewerMessage::KeyboardGrabKind:
    case ViewerMessage::ViewOnlyKind:
        valid = block.payload == 0 || block.payload == 1;
        break;
    case ViewerMessage::SendKeyKind:
    case ViewerMessage::HostKeyKind:
        valid = keysym(block.payload);
        break;
    case ViewerMessage::ScalingKind:
        valid = block.payload >= ViewerMessage::FitScaling &&
                block.payload <= ViewerMessage::ResizeRemoteScaling;
        break;
    default:
        return std::nullopt;
    }
    if (!valid) {
        return std::nullopt;
    }
    return SessionControl{block.kind, block.payload};
}

std::array<quint32, 5> ViewerProtocol::Report(qint32 kind, quint32 viewerWindow, qint32 payload) {
    return ViewerMessage::EncodeCopyData({kind, viewerWindow, payload});
}

qint32 ViewerProtocol::AspectRatio(QSize picture) {
    if (picture.width() <= 0 || picture.height() <= 0) {
        return 1;
    }
    const double ratio = std::round(100.0 * picture.width() / picture.height());
    return ratio < 1 ? 1 : static_cast<qint32>(std::min(ratio, 2147483647.0));
}
