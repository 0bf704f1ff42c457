#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// An INI file kept as sections of keys in file order, read and written whole.
//
// Reading: Refresh() parses the file again only when it changed on disk since it was last parsed
// (another IniFile may have replaced it), so a caller refreshes once per task and then reads any
// number of keys from memory. A missing file reads as empty. Files with LF or CRLF line ends, in
// UTF-8, UTF-16 with a byte-order mark, or Windows-1252 are understood; blank lines and ';'
// comments are kept in place when the file is written back. Section and key names compare exactly
// (case-sensitive); a section that occurs twice is read as one.
//
// Line by line where the file as a whole is not valid UTF-8: a valid UTF-8 line reads as UTF-8,
// any other line as Windows-1252.
//
// Writing: WriteString and EraseSection change the in-memory copy only, and UpdateFile replaces the
// file with it in one atomic step (temporary file beside it, flushed, renamed over the old one). A
// new section goes to the end of the file and a new key to the end of its section. The file is
// written as the Windows profile functions read it: in Windows-1252 when every character fits and
// no line's bytes would read back as UTF-8 ("Ã©" is the UTF-8 of "é"), otherwise in UTF-16LE with a
// byte-order mark, so that every text reads back as it was written; with the line ends it had (CRLF
// for a new file); readable by the owner only. Temporary files that an earlier writer left behind
// beside the file (it was killed mid-way) and that no writer holds any more are removed.
//
// Not thread-safe: one object belongs to one thread.
class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString& FileName() const { return fileName_; }

    // The file that a write replaces: what the name resolves to through symbolic links.
    QString TargetPath() const;
    static QString TargetPathOf(const QString& fileName);

    // Throws IniFileError when the file exists but cannot be read. Does nothing while unsaved
    // changes are pending, so they are never dropped.
    void Refresh();
    // Drops unsaved changes and parses the file again whatever its stamp says.
    void Reload();

    QStringList Sections() const;
    bool SectionExists(const QString& section) const;
    // A view into the parsed file, valid until the next Refresh or change: reading a long value
    // this way copies nothing.
    std::optional<QStringView> Value(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal, or hexadecimal after "0x" or "$"; anything else, or a value out of range, reads as
    // the fallback.
    qint32 ReadInteger(const QString& section, const QString& key, qint32 fallback) const;
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;

    // Throws std::invalid_argument for a name or value that could not be read back as written:
    // line breaks in a name or inside a value, an empty name, blanks around a name, '=' in a key.
    // A value with blanks at either end, enclosed in a pair of quotes of either kind, or ending in
    // a carriage return is written in double quotes, which reading removes.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void EraseSection(const QString& section);

    // Throws IniFileError naming the file when it cannot be replaced; the old file stays whole and
    // the unsaved changes are dropped, so the next read shows the file as it is.
    void UpdateFile();
    // Drops unsaved changes; the next Refresh reads the file again.
    void DiscardChanges();

    bool HasPendingChanges() const { return dirty_; }

private:
    // Names and texts parsed from the file refer into text_ without a copy of their own, so a
    // large file costs one allocation; a value changed later owns its characters.
    struct Line {
        QString key; // empty for a blank or comment line, kept verbatim in text
        QString text;
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNs = 0;
        long long changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    static constexpr int TemporarySuffixLength = 6; // the XXXXXX of mkostemp

    static Stamp StampOf(const struct stat& info);
    static void RemoveLeftovers(const QByteArray& folder, const QByteArray& prefix);
    Stamp StatFile() const;
    void Parse(QString text);
    // Hands the text of the file to emit(QStringView) piece by piece, in order.
    template <typename Emit> void ForEachPiece(Emit&& emit) const;
    // Writes the text to the empty file fd in its encoding; 0, or the errno of the failure.
    int WriteText(int fd) const;
    const Line* FindLine(const QString& section, const QString& key) const;
    void ReindexFrom(std::size_t first);

    QString fileName_;
    std::optional<Stamp> loaded_;
    bool dirty_ = false;
    bool crlf_ = false;
    QString text_;
    std::vector<QString> preamble_;
    std::vector<Section> sections_;
    QHash<QString, std::size_t> index_;
};
