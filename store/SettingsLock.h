#pragma once

#include <QString>
#include <chrono>

// An exclusive lock on the lock file beside a settings file (".NAME.lock" next to NAME), held from
// construction to destruction. Every program that writes the settings file takes it around its
// read, change and replacement of the file, so no two writers ever work from the same old copy.
//
// The lock is flock(2) on an open file: the system lets go of it when the holder dies, so a crashed
// writer never blocks the next one. The lock file itself stays, empty; removing it would let two
// writers lock two different files of one name.
class SettingsLock {
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};

    // Waits up to timeout for the lock. Throws IniFileError naming settingsFile when another
    // holder keeps it that long or the lock file cannot be opened.
    explicit SettingsLock(const QString& settingsFile,
                          std::chrono::milliseconds timeout = DefaultTimeout);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    // settingsFile is the path the file is written at (IniFile::TargetPath).
    static QString LockFileFor(const QString& settingsFile);
    // A hidden file beside the settings file: ".NAME" followed by suffix.
    static QString SiblingOf(const QString& settingsFile, QStringView suffix);

private:
    int fd_ = -1;
};
