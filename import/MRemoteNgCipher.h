#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The protection of mRemoteNG's connection file (AES in GCM mode): a protected value is base64 of
// a 16-byte salt, a 16-byte nonce, the cipher text and a 16-byte tag; the key is PBKDF2 with
// HMAC-SHA1 of the file's password over the salt, 32 bytes; the salt is also the associated data.
// Without a password of the user's own the file uses mRemoteNG's published default,
// DefaultPassword.
class MRemoteNgCipher {
public:
    static const QString DefaultPassword;

    MRemoteNgCipher(const QString& password, int iterations);
    ~MRemoteNgCipher();
    MRemoteNgCipher(const MRemoteNgCipher&) = delete;
    MRemoteNgCipher& operator=(const MRemoteNgCipher&) = delete;

    // The plain bytes, or nothing when the value is not base64 of that layout or its tag does not
    // fit (a wrong password, a changed file).
    std::optional<QByteArray> Decrypt(const QString& base64) const;

private:
    QByteArray password_;
    int iterations_;
};
