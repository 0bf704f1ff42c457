#include "ViewerMessage.h"

#include <bit>

namespace {

// The byte count of the only payload the protocol has, one 32-bit integer.
constexpr std::uint32_t PayloadSize = 4;

} // namespace

ViewerMessage::Fields ViewerMessage::EncodeCopyData(const CopyData& block) {
    return {std::bit_cast<std::uint32_t>(block.kind), block.handle,
            std::bit_cast<std::uint32_t>(block.payload), PayloadSize, 0};
}

ViewerMessage::Fields ViewerMessage::EncodeSysCommand(std::uint32_t command) {
    return {command, 0, 0, 0, 0};
}

ViewerMessage::Fields ViewerMessage::EncodeDeleteWindow(std::uint32_t deleteWindowAtom) {
    // CurrentTime is 0: the close request carries no timestamp of a user action.
    return {deleteWindowAtom, 0, 0, 0, 0};
}

std::optional<ViewerMessage::CopyData> ViewerMessage::DecodeCopyData(const Fields& fields) {
    if (fields[3] != PayloadSize)
        return std::nullopt;
    return CopyData{std::bit_cast<std::int32_t>(fields[0]), fields[1],
                    std::bit_cast<std::int32_t>(fields[2])};
}
