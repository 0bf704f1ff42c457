#include "ViewerProtocol.h"

#include <cmath>

namespace {

qint32 Signed(quint32 value) {
    return static_cast<qint32>(value);
}

} // namespace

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
    if (message.type != copyDataAtom || copyDataAtom == 0 || message.data[3] != PayloadBytes) {
        return std::nullopt;
    }
    const qint32 kind = Signed(message.data[0]);
    const qint32 payload = Signed(message.data[2]);
    if (kind == RatioReport || kind == ScreenCountReport) {
        if (message.data[2] == 0) {
            return std::nullopt;
        }
        return Announcement{message.data[2]};
    }
    if (kind == ScreenChoice) {
        // The toolbar's third button sends 3, not 2.
        switch (payload) {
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

std::array<quint32, 5> ViewerProtocol::Report(qint32 kind, quint32 viewerWindow, qint32 payload) {
    return {static_cast<quint32>(kind), viewerWindow, static_cast<quint32>(payload), PayloadBytes,
            0};
}

qint32 ViewerProtocol::AspectRatio(QSize picture) {
    if (picture.width() <= 0 || picture.height() <= 0) {
        return 1;
    }
    const double ratio = std::round(100.0 * picture.width() / picture.height());
    return ratio < 1 ? 1 : static_cast<qint32>(std::min(ratio, 2147483647.0));
}
