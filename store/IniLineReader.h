#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <sys/stat.h>

// Reads a settings file's text a block at a time, line by line, decoded as IniFile reads it: in
// the encoding its byte-order mark names (UTF-16LE, UTF-16BE, UTF-8), else each line as UTF-8 when
// it is valid UTF-8 and as Windows-1252 otherwise. It never holds more of the file than a block
// and the line under way, so a caller that keeps only what it needs reads a file of hundreds of
// megabytes in a few megabytes.
//
// The file is opened once, by the constructor: every pass reads that very file, even when another
// writer has renamed a new one into its place meanwhile. Not thread-safe.
class IniLineReader {
public:
    // What one line of the file is, read as the Windows profile functions read it: blanks around
    // names and values are no part of them, and one pair of quotes of either kind around a value
    // is dropped. The views point into the line given to Classify.
    struct Line {
        enum class Kind { Section, Entry, Other };
        Kind kind = Kind::Other;
        QStringView name;  // a section's name, or an entry's key
        QStringView value; // an entry's value
    };

    // How much of the file is read at a time.
    static constexpr qsizetype BlockSize = 1 << 20;

    // A missing file reads as empty. Throws IniFileError naming the file when it exists but
    // cannot be opened, or is a folder.
    explicit IniLineReader(const QString& fileName);
    ~IniLineReader();
    IniLineReader(const IniLineReader&) = delete;
    IniLineReader& operator=(const IniLineReader&) = delete;

    bool Exists() const { return fd_ >= 0; }
    // The file as it was opened; all zeros when it does not exist.
    const struct stat& Info() const { return info_; }

    // Hands the lines from the file's start to use(text, terminated) in order: text without its
    // line feed (a carriage return before it stays), terminated false only for a last line with
    // no line feed after it. Stops early when use returns false. Throws IniFileError naming the
    // file when a read fails.
    void ForEachLine(const std::function<bool(QStringView text, bool terminated)>& use) const;

    // line without its line end.
    static Line Classify(QStringView line);
    // Decimal, or hexadecimal after "0x" or "$", with an optional sign; nothing when the text is
    // no such number or lies outside a 32-bit int.
    static std::optional<qint32> Integer(QStringView text);
    // Without the blanks and tabs at either end.
    static QStringView Trimmed(QStringView text);
    // Enclosed in a pair of quotes of either kind, which reading drops.
    static bool IsQuotedPair(QStringView value);

private:
    // What the byte-order mark says; Lines: none, each line UTF-8 or Windows-1252.
    enum class Encoding { Lines, Utf8, Utf16LE, Utf16BE };
    // Where the line that begins at from ends, just after its line feed; -1 when it runs on.
    static qsizetype LineEnd(QByteArrayView bytes, qsizetype from, Encoding encoding);
    static QString Decode(QByteArrayView piece, Encoding encoding);

    QString fileName_;
    int fd_ = -1;
    struct stat info_ {};
};
