#pragma once

#include "SecretStore.h"

#include <QString>
#include <functional>
#include <optional>

// The master password of one settings file, remembered in the desktop's keyring when the user asks:
// the rules of when it is used, kept, replaced and forgotten. The entry is named for the settings
// file's resolved path, so two files never share one and a file reached through a link is the same.
//
// Where no keyring answers, nothing is offered and nothing changes: Recall gives no password, and
// the rest does nothing. UI thread only.
class RememberedPassword {
public:
    // Said in the start-up prompt when the remembered password no longer opens the file.
    static const QString StaleNote;

    struct Recall {
        // The remembered password, which opens the file: start-up needs no prompt.
        std::optional<QString> password;
        // Why the prompt shows after all; empty when there is nothing to say.
        QString note;
    };

    RememberedPassword(SecretStore& store, QString settingsFile);

    // At the start of a protected file: the remembered password when it verifies (opens the
    // file's check entry); one that no longer does (another program changed or removed the
    // master password) is forgotten, with a note. May show the keyring's own unlock prompt; when
    // the user cancels that, no password.
    Recall AtStartup(const std::function<bool(const QString&)>& verifies);
    // Whether a keyring answered when it was last asked, so that remembering can be offered.
    bool Offered() const { return offered_; }
    // Whether a password is remembered for the file, without unlocking the keyring.
    bool Remembered();

    // True when the keyring took it.
    bool Remember(const QString& password);
    // After the master password changed (empty: protection removed): a remembered password is
    // replaced, or forgotten with the protection; none is added.
    void PasswordChanged(const QString& newPassword);
    // True when nothing is remembered for the file any more.
    bool Forget();

    const QString& Key() const { return key_; }

private:
    SecretStore& store_;
    QString key_;
    bool offered_ = false;
};
