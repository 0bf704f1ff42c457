#pragma once

#include "SecretStore.h"

// The desktop's keyring through the Secret Service (GNOME Keyring, KWallet, KeePassXC...), by
// libsecret. Entries carry the schema "org.corvisto.Manager.MasterPassword" and the key as their
// attribute "settings-file", and go to the keyring's default collection.
//
// Without a session bus, or without a Secret Service on it, every call fails at once and Find and
// Holds say Unavailable. libsecret's calls wait for the keyring, and Find and Store for the user
// where the keyring shows its unlock prompt; Find gives Missing when the user cancels that.
class SecretServiceStore : public SecretStore {
public:
    Lookup Find(const QString& key) override;
    Lookup Holds(const QString& key) override;
    bool Store(const QString& key, const QString& label, const QString& secret) override;
    bool Remove(const QString& key) override;
};
