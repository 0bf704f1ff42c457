#include "VncPasswordObfuscation.h"

#include "Windows1252.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstring>
#include <nettle/des.h>

namespace {

// The VNC key {23, 82, 107, 6, 35, 78, 88, 7} with the bits of each byte reversed, as the VNC
// programs' DES takes its key bits in the opposite order to the standard's.
constexpr std::array<std::uint8_t, DES_KEY_SIZE> FixedKey = {0xE8, 0x4A, 0xD6, 0x60,
                                                             0xC4, 0x72, 0x1A, 0xE0};

} // namespace

std::optional<QString> VncPasswordObfuscation::Reveal(const QString& hex) {
    const QString digits = hex.trimmed();
    if (digits.size() != 2 * DES_BLOCK_SIZE && digits.size() != 2 * DES_BLOCK_SIZE + 2)
        return std::nullopt;
    for (const QChar c : digits)
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return std::nullopt;
    const QByteArray cipher = QByteArray::fromHex(digits.left(2 * DES_BLOCK_SIZE).toLatin1());
    des_ctx context;
    des_set_key(&context, FixedKey.data());
    std::array<std::uint8_t, DES_BLOCK_SIZE> plain{};
    des_decrypt(&context, DES_BLOCK_SIZE, plain.data(),
                reinterpret_cast<const std::uint8_t*>(cipher.constData()));
    std::memset(&context, 0, sizeof context);
    const auto end = std::find(plain.begin(), plain.end(), std::uint8_t{0});
    const std::string_view bytes(reinterpret_cast<const char*>(plain.data()),
                                 static_cast<std::size_t>(end - plain.begin()));
    // Viewers keep the bytes as they were typed: UTF-8 on Linux desktops, the ANSI code page on
    // Windows.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString password = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError())
        password = Windows1252::Decode(bytes);
    explicit_bzero(plain.data(), plain.size());
    return password;
}
