#pragma once

#include "IniFile.h"
#include "IniLineReader.h"
#include "SessionRecord.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class BlowfishCipher;

// The one door to the settings file: the visual style, the sessions and the check entry that says
// whether a master password protects the file.
//
// A manager is made for one task on its caller's stack and is never shared between threads. It
// caches nothing of the file between operations: each operation first picks up whatever another
// manager wrote. It keeps the cipher's key schedule for the last password it used, since preparing
// it costs far more than deciphering a value.
//
// The operations that only read go through the file a block at a time (IniLineReader) and keep
// nothing of it but what they give back, so that a protected file of hundreds of megabytes costs
// a few megabytes to read; the style and the check entry are read only as far into the file as
// they are found. Operations that write hold the whole file while they change it (IniFile).
//
// An empty password always means that no master password is in force. Operations that write
// take the settings lock (SettingsLock) shared with every other program writing the file, read
// the file afresh, apply their change and replace the file in one atomic step. They throw
// IniFileError (naming the file) when the lock cannot be had or the file cannot be replaced, and
// SettingsChangedError when they write under a password that no longer fits the file (another
// program set, changed or removed the master password); the file then stays exactly as it was.
class SettingsManager {
public:
    // Fixed for good: every protected file ever written holds it enciphered.
    static const QString CheckText;
    static const QString ThemeSection;
    static const QString CheckSection;
    static const QString DefaultTheme;
    static constexpr int ValueBlockSize = 1024;
    // A longer text would run into the last 8-byte block, whose final hex digit a reader limited to
    // 2047 characters never sees.
    static constexpr int MaxEncryptedTextBytes = 1015;

    // Bound to DefaultFileName().
    SettingsManager();
    explicit SettingsManager(const QString& fileName);
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    // The file that SettingsLocation chooses, unless SetDefaultFileName chose another.
    static QString DefaultFileName();
    // Points every manager made without a file name at this file; an empty name restores
    // SettingsLocation's choice. The program fixes its choice once at start; tests of the windows
    // that make their own managers point them elsewhere.
    static void SetDefaultFileName(const QString& fileName);
    // The file beside an executable: its path with the extension replaced by ".INI" (appended
    // when it has none).
    static QString FileNameFor(const QString& executablePath);
    // The sections that hold the visual style and the check entry rather than a session.
    static bool IsReservedSection(const QString& section);

    // How long a write waits for another writer's lock (SettingsLock::DefaultTimeout unless set).
    void SetLockTimeout(std::chrono::milliseconds timeout) { lockTimeout_ = timeout; }

    const QString& FileName() const { return ini_.FileName(); }
    SessionRecord& Session() { return session_; }

    QString ReadTheme();
    void WriteTheme(const QString& themeName);
    bool IsProtected();
    bool CheckPassword(const QString& password);
    void ListSections(QStringList& list);
    // True when the file holds a session of that name (the reserved sections are none).
    bool SessionExists(const QString& section);
    // False when the password does not fit the file; the session buffer is then left untouched.
    bool ReadSession(const QString& section, const QString& password);
    // Every session of the file (every section but the style's and the check entry's) in file
    // order, as ListSections and ReadSession of each would give them, in one pass over the file.
    // False when the password does not fit the file; sessions is then left untouched.
    bool ReadSessions(const QString& password, std::vector<SessionRecord>& sessions);
    // Writes the check entry and every key of the session buffer; the buffer's name is not used.
    // Under a password, a text holding a NUL is refused with std::invalid_argument naming the
    // section, before anything is written.
    // A file with neither a session nor a check entry takes any password.
    void WriteSession(const QString& section, const QString& password);
    // Writes every record under its name in one replacement of the file, as WriteSession would
    // one by one: all of them or, when anything fails, none.
    void WriteSessions(const std::vector<SessionRecord>& records, const QString& password);
    void EraseSession(const QString& section);
    // Brings every session under the new password in one replacement of the file. With an old
    // password that does not fit the file, SettingsChangedError; when a new password is set over
    // sessions holding texts that Windows-1252 cannot store, or a NUL, std::invalid_argument
    // naming those sessions. Either way nothing is written.
    void Reencrypt(const QString& newPassword, const QString& oldPassword);

    // Throws std::length_error for a text of more than MaxEncryptedTextBytes in the code page, and
    // std::invalid_argument for a text or password holding characters the code page lacks or a
    // text holding a NUL (the value block ends at its first zero byte).
    QString EncryptValue(const QString& text, const QString& password);
    QString DecryptValue(QStringView hexText, const QString& password);

    static void ByteToHex(std::uint8_t byte, char* twoChars);
    // Characters at or past the end of hex count as non-digits.
    static std::uint8_t HexToByte(std::string_view hex, std::size_t at);
    static std::string BytesToHex(const std::uint8_t* bytes, std::size_t count);
    static void HexToBytes(std::string_view hex, std::uint8_t* bytes, std::size_t count);

private:
    struct Reserved {
        std::optional<QString> theme;
        std::optional<QString> checkEntry;
    };

    // The style and the check entry as far as wanted, read only until both are known.
    static Reserved ReadReserved(const IniLineReader& reader, bool theme, bool checkEntry);
    // One pass over the file for the sessions, or only the one named only.
    bool ReadRecords(const IniLineReader& reader, const QString& password, const QString* only,
                     std::vector<SessionRecord>& records);
    // Sets field number field of record from its stored value (nothing: the key is missing).
    void ReadField(std::size_t field, std::optional<QStringView> value, const QString& password,
                   SessionRecord& record);
    bool Protected() const;
    bool Fits(const QString& checkEntry, const QString& password);
    bool PasswordFits(const QString& password);
    // Under the settings lock, runs stage() on a fresh copy of the file and writes the result in
    // one replacement; whatever stage() or the write throws leaves the file and the manager's view
    // of it unchanged. The second form first refuses a password that no longer fits the file.
    template <typename Stage> void Change(Stage&& stage);
    template <typename Stage> void Change(const QString& password, Stage&& stage);
    bool MayWriteUnder(const QString& password);
    static bool FitsCodePage(const SessionRecord& record);
    static bool HoldsNul(const SessionRecord& record);
    static QString NulRefusal(const QStringList& sections);
    bool ReadRecord(const QString& section, const QString& password, SessionRecord& record);
    void StageSession(const QString& section, const SessionRecord& record, const QString& password);
    QString ReadText(std::optional<QStringView> value, const QString& fallback,
                     const QString& password);
    const BlowfishCipher& CipherFor(const QString& password);
    // Deciphers up to the block that holds the terminating zero byte. When strict, a block with
    // anything but the digits the writer uses gives no text at all.
    std::optional<QString> Decipher(QStringView hexText, const QString& password, bool strict);

    IniFile ini_;
    SessionRecord session_;
    std::unique_ptr<BlowfishCipher> cipher_;
    QString cipherPassword_;
    std::chrono::milliseconds lockTimeout_;
};
