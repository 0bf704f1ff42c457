#include "MRemoteNgCipher.h"

#include <array>
#include <cstring>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

const QString MRemoteNgCipher::DefaultPassword = QStringLiteral("mR3m");

namespace {

constexpr qsizetype SaltSize = 16;
constexpr qsizetype NonceSize = 16;
constexpr qsizetype TagSize = GCM_DIGEST_SIZE;

} // namespace

MRemoteNgCipher::MRemoteNgCipher(const QString& password, int iterations)
    : password_(password.toUtf8())
    , iterations_(iterations) {}

MRemoteNgCipher::~MRemoteNgCipher() {
    explicit_bzero(password_.data(), static_cast<std::size_t>(password_.size()));
}

std::optional<QByteArray> MRemoteNgCipher::Decrypt(const QString& base64) const {
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < SaltSize + NonceSize + TagSize || iterations_ < 1)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.decoded.constData());
    const std::uint8_t* salt = bytes;
    const std::uint8_t* nonce = bytes + SaltSize;
    const std::uint8_t* cipher = nonce + NonceSize;
    const auto cipherSize =
        static_cast<std::size_t>(decoded.decoded.size() - SaltSize - NonceSize - TagSize);
    const std::uint8_t* tag = cipher + cipherSize;

    std::array<std::uint8_t, AES256_KEY_SIZE> key{};
    pbkdf2_hmac_sha1(static_cast<std::size_t>(password_.size()),
                     reinterpret_cast<const std::uint8_t*>(password_.constData()),
                     static_cast<unsigned>(iterations_), SaltSize, salt, key.size(), key.data());
    gcm_aes256_ctx context;
    gcm_aes256_set_key(&context, key.data());
    explicit_bzero(key.data(), key.size());
    gcm_aes256_set_iv(&context, NonceSize, nonce);
    gcm_aes256_update(&context, SaltSize, salt);
    QByteArray plain(static_cast<qsizetype>(cipherSize), '\0');
    gcm_aes256_decrypt(&context, cipherSize, reinterpret_cast<std::uint8_t*>(plain.data()), cipher);
    std::array<std::uint8_t, TagSize> digest{};
    gcm_aes256_digest(&context, digest.size(), digest.data());
    explicit_bzero(&context, sizeof context);
    if (!memeql_sec(digest.data(), tag, digest.size())) {
        explicit_bzero(plain.data(), static_cast<std::size_t>(plain.size()));
        return std::nullopt;
    }
    return plain;
}
