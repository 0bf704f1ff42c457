#include "ImportFiles.h"

#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <nettle/gcm.h>
#include <nettle/pbkdf2.h>

QString ImportFiles::VncObfuscated(const QString& password) {
    QProcess vncpasswd;
    vncpasswd.start(QStringLiteral("vncpasswd"), {QStringLiteral("-f")});
    EXPECT_TRUE(vncpasswd.waitForStarted()) << "vncpasswd (tigervnc-tools) is needed";
    vncpasswd.write(password.toUtf8() + '\n');
    vncpasswd.closeWriteChannel();
    EXPECT_TRUE(vncpasswd.waitForFinished());
    const QByteArray bytes = vncpasswd.readAllStandardOutput();
    EXPECT_EQ(bytes.size(), 8) << "vncpasswd -f writes the eight bytes a password file holds";
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString ImportFiles::MRemoteNgProtected(const QByteArray& plain, const QString& password,
                                        int iterations) {
    std::uint8_t salt[16];
    std::uint8_t nonce[16];
    QRandomGenerator::global()->generate(std::begin(salt), std::end(salt));
    QRandomGenerator::global()->generate(std::begin(nonce), std::end(nonce));
    const QByteArray key8 = password.toUtf8();
    std::uint8_t key[32];
    pbkdf2_hmac_sha1(static_cast<std::size_t>(key8.size()),
                     reinterpret_cast<const std::uint8_t*>(key8.constData()),
                     static_cast<unsigned>(iterations), sizeof salt, salt, sizeof key, key);
    gcm_aes256_ctx context;
    gcm_aes256_set_key(&context, key);
    gcm_aes256_set_iv(&context, sizeof nonce, nonce);
    gcm_aes256_update(&context, sizeof salt, salt);
    QByteArray cipher(plain.size(), '\0');
    gcm_aes256_encrypt(&context, static_cast<std::size_t>(plain.size()),
                       reinterpret_cast<std::uint8_t*>(cipher.data()),
                       reinterpret_cast<const std::uint8_t*>(plain.constData()));
    std::uint8_t tag[GCM_DIGEST_SIZE];
    gcm_aes256_digest(&context, sizeof tag, tag);
    QByteArray all;
    all.append(reinterpret_cast<const char*>(salt), sizeof salt);
    all.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    all.append(cipher);
    all.append(reinterpret_cast<const char*>(tag), sizeof tag);
    return QString::fromLatin1(all.toBase64());
}
