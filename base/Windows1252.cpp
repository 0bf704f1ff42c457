#include "Windows1252.h"

#include <algorithm>
#include <array>

namespace {

// Bytes 0x80-0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t DecodeByte(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return HighControls[byte - 0x80];
    return byte;
}

bool Represents(char16_t unit) {
    return unit == u'?' || Windows1252::EncodeChar(unit) != '?';
}

} // namespace

char Windows1252::EncodeChar(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (std::size_t i = 0; i < HighControls.size(); ++i) {
        if (HighControls[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

std::string Windows1252::Encode(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text)
        bytes.push_back(EncodeChar(c.unicode()));
    return bytes;
}

bool Windows1252::EncodeInto(QStringView text, char* out) {
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    // Settings files are nearly all ASCII, hex digits above all: whole blocks of it are checked and
    // narrowed in loops of a fixed length, which the compiler turns into vector instructions.
    constexpr qsizetype Block = 32;
    for (qsizetype i = 0; i < size;) {
        const qsizetype end = std::min(size, i + Block);
        if (end - i == Block) {
            char16_t any = 0;
            for (qsizetype k = 0; k < Block; ++k)
                any |= in[i + k];
            if (any < 0x80) {
                for (qsizetype k = 0; k < Block; ++k)
                    out[i + k] = static_cast<char>(in[i + k]);
                i = end;
                continue;
            }
        }
        for (; i < end; ++i) {
            out[i] = EncodeChar(in[i]);
            if (out[i] == '?' && in[i] != u'?')
                return false;
        }
    }
    return true;
}

QString Windows1252::Decode(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (char byte : bytes)
        *out++ = QChar(DecodeByte(static_cast<unsigned char>(byte)));
    return text;
}

bool Windows1252::CanEncode(QStringView text) {
    for (QChar c : text) {
        if (!Represents(c.unicode()))
            return false;
    }
    return true;
}

QString Windows1252::Unrepresentable(QStringView text) {
    QString found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (Represents(text[i].unicode()))
            continue;
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QStringView character = text.mid(i, length);
        if (!found.contains(character))
            found += character;
        i += length - 1;
    }
    return found;
}
