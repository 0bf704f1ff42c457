#include "RememberedPassword.h"

const QString RememberedPassword::StaleNote =
    QStringLiteral("The password remembered in the keyring no longer opens this settings file, so "
                   "it was forgotten.");

RememberedPassword::RememberedPassword(SecretStore& store, QString settingsFile)
    : store_(store)
    , key_(std::move(settingsFile)) {}

RememberedPassword::Recall
RememberedPassword::AtStartup(const std::function<bool(const QString&)>& verifies) {
    const SecretStore::Lookup found = store_.Find(key_);
    offered_ = found.status != SecretStore::Status::Unavailable;
    if (found.status != SecretStore::Status::Found)
        return {};
    if (verifies(found.secret))
        return {found.secret, {}};
    // Kept, it would be tried at every start and fail every time.
    store_.Remove(key_);
    return {std::nullopt, StaleNote};
}

bool RememberedPassword::Remembered() {
    const SecretStore::Lookup held = store_.Holds(key_);
    offered_ = held.status != SecretStore::Status::Unavailable;
    return held.status == SecretStore::Status::Found;
}

bool RememberedPassword::Remember(const QString& password) {
    return store_.Store(key_, QStringLiteral("Corvisto Manager master password for %1").arg(key_),
                        password);
}

void RememberedPassword::PasswordChanged(const QString& newPassword) {
    if (!Remembered())
        return;
    // An entry that could not be replaced would only fail at the next start.
    if (newPassword.isEmpty() || !Remember(newPassword))
        store_.Remove(key_);
}

bool RememberedPassword::Forget() {
    return store_.Remove(key_);
}
