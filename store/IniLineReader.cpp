#include "IniLineReader.h"

#include "IniFileError.h"
#include "Windows1252.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

} // namespace

// A file written here in UTF-8 may have gained a line from a program that writes its ANSI code
// page (a hand edit, the Windows build), or the other way round. Deciding line by line keeps every
// line that was written right readable; a line that is not valid UTF-8 cannot be UTF-8.
QString IniLineReader::DecodeLine(QByteArrayView line, bool& allUtf8) const {
    if (!line.isValidUtf8()) {
        allUtf8 = false;
        return Windows1252::Decode({line.data(), static_cast<std::size_t>(line.size())});
    }
    // Decoding drops a byte-order mark at the start of what it decodes: a file that is all UTF-8,
    // read at once, keeps one that starts a later line; read line by line, it does not.
    if (line.startsWith("\xEF\xBB\xBF") && allUtf8 && WholeFileIsUtf8())
        return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
            .decode(line);
    return QString::fromUtf8(line);
}

bool IniLineReader::WholeFileIsUtf8() const {
    if (wholeFileIsUtf8_)
        return *wholeFileIsUtf8_;
    QByteArray block(BlockSize, Qt::Uninitialized);
    QByteArray pending;
    off_t offset = 0;
    bool valid = true;
    for (;;) {
        const ssize_t n = ::pread(fd_, block.data(), static_cast<size_t>(block.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IniFileError(fileName_, QStringLiteral("read"), SystemReason(errno));
        if (n == 0)
            break;
        offset += n;
        pending.append(block.constData(), n);
        // Cut after a line feed, which never falls inside a character.
        const qsizetype cut = pending.lastIndexOf('\n') + 1;
        valid = QByteArrayView(pending).first(cut).isValidUtf8();
        if (!valid)
            break;
        pending.remove(0, cut);
    }
    wholeFileIsUtf8_ = valid && QByteArrayView(pending).isValidUtf8();
    return *wholeFileIsUtf8_;
}

IniLineReader::IniLineReader(const QString& fileName)
    : fileName_(fileName)
    , fd_(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC)) {
    int error = 0;
    if (fd_ < 0) {
        if (errno == ENOENT)
            return;
        error = errno;
    } else if (::fstat(fd_, &info_) != 0) {
        error = errno;
    } else if (S_ISDIR(info_.st_mode)) {
        error = EISDIR;
    }
    if (error != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw IniFileError(fileName_, QStringLiteral("read"), SystemReason(error));
    }
}

IniLineReader::~IniLineReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

void IniLineReader::ForEachLine(
    const std::function<bool(QStringView text, bool terminated)>& use) const {
    if (fd_ < 0)
        return;
    QByteArray block(BlockSize, Qt::Uninitialized);
    off_t offset = 0;
    // Reads into block from at on; the bytes read, 0 at the file's end.
    const auto readInto = [&](qsizetype at) -> qsizetype {
        for (;;) {
            const ssize_t n =
                ::pread(fd_, block.data() + at, static_cast<size_t>(block.size() - at), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw IniFileError(fileName_, QStringLiteral("read"), SystemReason(errno));
            offset += n;
            return n;
        }
    };
    const auto readBlock = [&] { return readInto(0); };

    qsizetype size = 0;
    // The byte-order mark needs the file's first three bytes, which a short first read may lack.
    while (size < 3) {
        const qsizetype n = readInto(size);
        if (n == 0)
            break;
        size += n;
    }
    const QByteArrayView first(block.constData(), size);
    std::optional<QStringConverter::Encoding> marked;
    qsizetype skip = 0;
    if (first.startsWith("\xFF\xFE")) {
        marked = QStringConverter::Utf16LE;
        skip = 2;
    } else if (first.startsWith("\xFE\xFF")) {
        marked = QStringConverter::Utf16BE;
        skip = 2;
    } else if (first.startsWith("\xEF\xBB\xBF")) {
        marked = QStringConverter::Utf8;
        skip = 3;
    }

    if (marked) {
        // The whole file in one encoding: one decoder across the blocks reads it exactly as it
        // would read the file at once.
        QStringDecoder decoder(*marked);
        QString pending;
        QByteArrayView bytes = first.sliced(skip);
        for (;;) {
            pending += decoder.decode(bytes);
            qsizetype start = 0;
            for (qsizetype end; (end = pending.indexOf(u'\n', start)) >= 0; start = end + 1) {
                if (!use(QStringView(pending).sliced(start, end - start), true))
                    return;
            }
            pending.remove(0, start);
            const qsizetype n = readBlock();
            if (n == 0)
                break;
            bytes = QByteArrayView(block.constData(), n);
        }
        if (!pending.isEmpty())
            use(pending, false);
        return;
    }

    QByteArray pending;
    QByteArrayView bytes = first;
    bool allUtf8 = true;
    for (;;) {
        qsizetype start = 0;
        for (qsizetype end; (end = bytes.indexOf('\n', start)) >= 0; start = end + 1) {
            const QByteArrayView piece = bytes.sliced(start, end - start);
            QString line;
            if (pending.isEmpty()) {
                line = DecodeLine(piece, allUtf8);
            } else {
                pending.append(piece);
                line = DecodeLine(pending, allUtf8);
                pending.clear();
            }
            if (!use(line, true))
                return;
        }
        pending.append(bytes.sliced(start));
        const qsizetype n = readBlock();
        if (n == 0)
            break;
        bytes = QByteArrayView(block.constData(), n);
    }
    if (!pending.isEmpty())
        use(DecodeLine(pending, allUtf8), false);
}

QStringView IniLineReader::Trimmed(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool IniLineReader::IsQuotedPair(QStringView value) {
    return value.size() >= 2 && value.front() == value.back() &&
           (value.front() == u'"' || value.front() == u'\'');
}

IniLineReader::Line IniLineReader::Classify(QStringView raw) {
    const QStringView line = Trimmed(raw);
    if (line.startsWith(u'[')) {
        qsizetype close = line.lastIndexOf(u']');
        if (close < 0)
            close = line.size();
        return {Line::Kind::Section, Trimmed(line.mid(1, close - 1)), {}};
    }
    const qsizetype equals = line.startsWith(u';') ? -1 : line.indexOf(u'=');
    const QStringView key = equals > 0 ? Trimmed(line.first(equals)) : QStringView();
    if (key.isEmpty())
        return {};
    const QStringView value = Trimmed(line.mid(equals + 1));
    return {Line::Kind::Entry, key, IsQuotedPair(value) ? value.mid(1, value.size() - 2) : value};
}

std::optional<qint32> IniLineReader::Integer(QStringView s) {
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    } else if (s.startsWith(u'$')) {
        base = 16;
        s = s.mid(1);
    }
    if (s.isEmpty() || s.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : s) {
        const int digit = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - u'0'
                          : base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f'
                              ? c.toLower().unicode() - u'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}
