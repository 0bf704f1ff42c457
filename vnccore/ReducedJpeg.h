#pragma once

#include <QSize>
#include <cstdint>
#include <optional>
#include <vector>

// Decodes a JPEG rectangle of a Tight update straight to a reduced size: libjpeg scales while it
// decodes (its inverse DCT at 1/2, 1/4 or 1/8), so a thumbnail of a large screen costs a fraction
// of decoding the screen at its full size. Pixels come out as 0xXXRRGGBB, rows without padding.
// Safe on any bytes: a damaged or hostile stream yields nothing.
class ReducedJpeg {
public:
    struct Picture {
        QSize size;
        std::vector<std::uint32_t> pixels;
    };

    // reduction: 1, 2, 4 or 8. expected: the rectangle's size on the remote screen; a stream of
    // another size is refused, as it would not fit the place the update gave it.
    static std::optional<Picture> Decode(const std::uint8_t* data, std::size_t length,
                                         int reduction, QSize expected);
};
