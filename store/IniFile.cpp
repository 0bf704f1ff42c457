#include "IniFile.h"

#include "BlockWriter.h"
#include "IniFileError.h"
#include "IniLineReader.h"
#include "Utf8LineCheck.h"
#include "Windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool HasLineBreak(QStringView s) {
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0));
}

// A carriage return at the end of a value survives inside quotes; anywhere else it would end the
// line for some reader.
bool HasInnerLineBreak(const QString& value) {
    QStringView rest(value);
    while (rest.endsWith(u'\r'))
        rest.chop(1);
    return HasLineBreak(rest);
}

bool HasOuterBlanks(const QString& s) {
    return IniLineReader::Trimmed(s).size() != s.size();
}

// Readers drop blanks around a value and one pair of enclosing quotes of either kind, as the
// Windows profile functions do; double quotes around the whole keep such values intact.
bool NeedsQuotes(const QString& value) {
    return HasOuterBlanks(value) || IniLineReader::IsQuotedPair(value) || value.endsWith(u'\r');
}

QString RawView(QStringView s) {
    return QString::fromRawData(s.data(), s.size());
}

// Parsed names and values refer into the file's text; whatever leaves the object is copied.
QString DeepCopy(const QString& s) {
    return QString(s.constData(), s.size());
}

// Hands text to use in slices of at most units characters.
template <typename Use> void ForEachSlice(QStringView text, qsizetype units, Use&& use) {
    for (qsizetype at = 0; at < text.size(); at += units)
        use(text.sliced(at, std::min(units, text.size() - at)));
}

void Validate(const QString& name, const char* what) {
    if (name.isEmpty() || HasLineBreak(name) || HasOuterBlanks(name))
        throw std::invalid_argument(std::string("An INI ") + what +
                                    " name must not be empty, hold a line break or begin or end "
                                    "with a blank");
}

} // namespace

IniFile::IniFile(QString fileName)
    : fileName_(std::move(fileName)) {}

IniFile::Stamp IniFile::StatFile() const {
    struct stat info {};
    if (::stat(QFile::encodeName(fileName_).constData(), &info) != 0)
        return {};
    return StampOf(info);
}

IniFile::Stamp IniFile::StampOf(const struct stat& info) {
    // Every write renames a new file into place, so the inode changes even when a rewrite keeps
    // the size within the clock's resolution.
    return {true,
            info.st_dev,
            info.st_ino,
            info.st_size,
            info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
            info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
}

void IniFile::Refresh() {
    if (dirty_ || (loaded_ && *loaded_ == StatFile()))
        return;

    const IniLineReader reader(fileName_);
    if (!reader.Exists()) {
        Parse({});
        loaded_ = Stamp{};
        return;
    }
    // Decoded a block at a time into the one text that the parsed names and values refer into,
    // so that the file's bytes are never held whole beside it.
    QString text;
    text.reserve(static_cast<qsizetype>(reader.Info().st_size) + 1);
    reader.ForEachLine([&text](QStringView line, bool terminated) {
        text += line;
        if (terminated)
            text += u'\n';
        return true;
    });
    Parse(std::move(text));
    loaded_ = StampOf(reader.Info());
}

void IniFile::Parse(QString text) {
    preamble_.clear();
    sections_.clear();
    index_.clear();
    // The Windows profile functions write CRLF; a file keeps whatever its first line break is.
    crlf_ = true;
    text_ = std::move(text);

    const QStringView all(text_);
    Section* current = nullptr;
    bool firstBreak = true;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        QStringView raw = all.mid(start, end - start);
        const bool carriageReturn = raw.endsWith(u'\r');
        if (carriageReturn)
            raw.chop(1);
        if (end < all.size() && firstBreak) {
            crlf_ = carriageReturn;
            firstBreak = false;
        }
        start = end + 1;

        const IniLineReader::Line parsed = IniLineReader::Classify(raw);
        if (parsed.kind == IniLineReader::Line::Kind::Section) {
            const QString name = RawView(parsed.name);
            const auto found = index_.constFind(name);
            if (found != index_.cend()) {
                current = &sections_[*found];
            } else {
                index_.insert(name, sections_.size());
                sections_.push_back({name, {}});
                current = &sections_.back();
            }
            continue;
        }
        if (!current) {
            preamble_.push_back(RawView(raw));
        } else if (parsed.kind == IniLineReader::Line::Kind::Other) {
            current->lines.push_back({{}, RawView(raw)});
        } else {
            current->lines.push_back({RawView(parsed.name), RawView(parsed.value)});
        }
    }
}

template <typename Emit> void IniFile::ForEachPiece(Emit&& emit) const {
    const QStringView lineEnd = crlf_ ? u"\r\n" : u"\n";
    for (const QString& raw : preamble_) {
        emit(raw);
        emit(lineEnd);
    }
    for (const Section& section : sections_) {
        emit(u"[");
        emit(section.name);
        emit(u"]");
        emit(lineEnd);
        for (const Line& line : section.lines) {
            if (line.key.isEmpty()) {
                emit(line.text);
            } else {
                const bool quoted = NeedsQuotes(line.text);
                emit(line.key);
                emit(quoted ? u"=\"" : u"=");
                emit(line.text);
                if (quoted)
                    emit(u"\"");
            }
            emit(lineEnd);
        }
    }
}

// What the Windows profile functions read: the ANSI code page without a byte-order mark, or UTF-16
// with one. Windows-1252 keeps a file that needs nothing more readable by every older build. A
// protected file runs to megabytes, so its text is encoded straight into the file a block at a
// time, never held whole a second time.
int IniFile::WriteText(int fd) const {
    {
        BlockWriter out(fd);
        Utf8LineCheck check;
        bool fits = true;
        ForEachPiece([&](QStringView piece) {
            ForEachSlice(piece, BlockWriter::BlockSize, [&](QStringView slice) {
                if (!fits)
                    return;
                char* room = out.Room(slice.size());
                fits = Windows1252::EncodeInto(slice, room);
                check.Feed({room, static_cast<std::size_t>(slice.size())});
                fits = fits && !check.Misread();
                out.Commit(room + slice.size());
            });
        });
        if (fits)
            return out.Finish();
    }
    // A character beyond the code page, or bytes that the reader would take for UTF-8 ("Ã©" in
    // Windows-1252 is "é" in UTF-8), known only once part of the file is written: start over.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    BlockWriter out(fd);
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // Room for the byte-order mark as well as two bytes per unit.
    ForEachPiece([&](QStringView piece) {
        ForEachSlice(piece, BlockWriter::BlockSize / 2 - 1, [&](QStringView slice) {
            out.Commit(utf16.appendToBuffer(out.Room(utf16.requiredSpace(slice.size())), slice));
        });
    });
    return out.Finish();
}

QStringList IniFile::Sections() const {
    QStringList names;
    names.reserve(static_cast<qsizetype>(sections_.size()));
    for (const Section& section : sections_)
        names.append(DeepCopy(section.name));
    return names;
}

bool IniFile::SectionExists(const QString& section) const {
    return index_.contains(section);
}

const IniFile::Line* IniFile::FindLine(const QString& section, const QString& key) const {
    const auto found = index_.constFind(section);
    if (found == index_.cend())
        return nullptr;
    for (const Line& line : sections_[*found].lines) {
        if (line.key == key)
            return &line;
    }
    return nullptr;
}

std::optional<QStringView> IniFile::Value(const QString& section, const QString& key) const {
    if (const Line* line = FindLine(section, key))
        return QStringView(line->text);
    return std::nullopt;
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& fallback) const {
    const Line* line = FindLine(section, key);
    return line ? DeepCopy(line->text) : fallback;
}

qint32 IniFile::ReadInteger(const QString& section, const QString& key, qint32 fallback) const {
    const Line* line = FindLine(section, key);
    if (!line)
        return fallback;
    return IniLineReader::Integer(line->text).value_or(fallback);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Validate(section, "section");
    Validate(key, "key");
    if (key.contains(u'=') || key.startsWith(u';') || key.startsWith(u'['))
        throw std::invalid_argument("An INI key name must not hold '=' or begin with ';' or '['");
    if (HasInnerLineBreak(value))
        throw std::invalid_argument("An INI value must not hold a line break but at its end");

    Refresh();
    auto found = index_.constFind(section);
    if (found == index_.cend()) {
        found = index_.insert(section, sections_.size());
        sections_.push_back({section, {}});
    }
    std::vector<Line>& lines = sections_[*found].lines;
    dirty_ = true;
    for (Line& line : lines) {
        if (line.key == key) {
            line.text = value;
            return;
        }
    }
    // Appended after the last key, so trailing blank lines and comments still end the section.
    auto position = lines.end();
    while (position != lines.begin() && std::prev(position)->key.isEmpty())
        --position;
    lines.insert(position, {key, value});
}

void IniFile::EraseSection(const QString& section) {
    Refresh();
    const auto found = index_.constFind(section);
    if (found == index_.cend())
        return;
    const std::size_t at = *found;
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.erase(found);
    ReindexFrom(at);
    dirty_ = true;
}

void IniFile::ReindexFrom(std::size_t first) {
    for (std::size_t i = first; i < sections_.size(); ++i)
        index_[sections_[i].name] = i;
}

QString IniFile::TargetPath() const {
    return TargetPathOf(fileName_);
}

QString IniFile::TargetPathOf(const QString& fileName) {
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    return canonical.isEmpty() ? fileName : canonical;
}

void IniFile::UpdateFile() {
    if (!dirty_)
        return;

    const QByteArray target = QFile::encodeName(TargetPath());
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    const QByteArray prefix = "." + target.mid(slash + 1) + ".";
    RemoveLeftovers(folder, prefix);
    QByteArray temporary = folder + "/" + prefix + QByteArray(TemporarySuffixLength, 'X');

    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw IniFileError(fileName_, QStringLiteral("write"), SystemReason(errno));
    // Held until the file is renamed, so that a writer cleaning up never takes it for a leftover.
    ::flock(fd, LOCK_EX);

    int error = WriteText(fd);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.constData());
    ::close(fd);
    if (error != 0) {
        DiscardChanges();
        throw IniFileError(fileName_, QStringLiteral("write"), SystemReason(error));
    }
    // The rename itself is durable only once the folder is flushed too.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    dirty_ = false;
    loaded_ = StatFile();
}

// A writer killed between creating its temporary file and renaming it leaves the file behind, with
// every plain value of the settings in it. Only files of our own pattern that nobody holds go.
void IniFile::RemoveLeftovers(const QByteArray& folder, const QByteArray& prefix) {
    DIR* listing = ::opendir(folder.constData());
    if (listing == nullptr)
        return;
    const int folderFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArrayView name(entry->d_name);
        if (name.size() != prefix.size() + TemporarySuffixLength || !name.startsWith(prefix) ||
            !std::all_of(name.begin() + prefix.size(), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

void IniFile::DiscardChanges() {
    dirty_ = false;
    loaded_.reset();
}

void IniFile::Reload() {
    DiscardChanges();
    Refresh();
}
