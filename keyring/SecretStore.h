#pragma once

#include <QString>

// A store of secrets, each found by one key: the desktop's keyring behind it (SecretServiceStore),
// or a test's own. Every call may wait for the keyring; Find and Store may show the keyring's own
// prompt to unlock it. UI thread only.
class SecretStore {
public:
    enum class Status {
        Found,
        Missing,     // the keyring answered but holds nothing for the key, or stayed locked
        Unavailable, // no keyring answers
    };
    struct Lookup {
        Status status = Status::Unavailable;
        QString secret;
    };

    virtual ~SecretStore() = default;

    // Unlocks what holds the key, asking the user through the keyring's own prompt if need be.
    virtual Lookup Find(const QString& key) = 0;
    // Whether the keyring holds a secret for the key, unlocking nothing; the secret stays empty.
    virtual Lookup Holds(const QString& key) = 0;
    // Replaces the secret kept for the key; false when the keyring did not take it.
    virtual bool Store(const QString& key, const QString& label, const QString& secret) = 0;
    // True when nothing is kept for the key any more.
    virtual bool Remove(const QString& key) = 0;
};
