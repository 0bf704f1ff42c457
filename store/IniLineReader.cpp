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

    qsizetype size = 0;
    // The byte-order mark needs the file's first three bytes, which a short first read may lack.
    while (size < 3) {
        const qsizetype n = readInto(size);
        if (n == 0)
            break;
        size += n;
    }
    const QByteArrayView first(block.constData(), size);
    Encoding encoding = Encoding::Lines;
    qsizetype skip = 0;
    if (first.startsWith("\xFF\xFE")) {
        encoding = Encoding::Utf16LE;
        skip = 2;
    } else if (first.startsWith("\xFE\xFF")) {
        encoding = Encoding::Utf16BE;
        skip = 2;
    } else if (first.startsWith("\xEF\xBB\xBF")) {
        encoding = Encoding::Utf8;
        skip = 3;
    }

    // The text is cut after each line feed, which is never part of another character, and each
    // piece decoded on its own: so a character is never cut, and the lines read exactly as they
    // would with the file decoded at once.
    QByteArray pending;
    QByteArrayView bytes = first.sliced(skip);
    bool anyLine = false;
    for (;;) {
        qsizetype start = 0;
        for (qsizetype end; (end = LineEnd(bytes, start, encoding)) >= 0; start = end) {
            const QByteArrayView piece = bytes.sliced(start, end - start);
            QString line;
            if (pending.isEmpty()) {
                line = Decode(piece, encoding);
            } else {
                pending.append(piece);
                line = Decode(pending, encoding);
                pending.clear();
            }
            line.chop(1);
            anyLine = true;
            if (!use(line, true))
                return;
        }
        pending.append(bytes.sliced(start));
        const qsizetype n = readInto(0);
        if (n == 0)
            break;
        bytes = QByteArrayView(block.constData(), n);
    }
    // Decoded at once, a UTF-16 text of one byte alone reads as nothing.
    const bool nothing = !anyLine && pending.size() == 1 && encoding != Encoding::Lines &&
                         encoding != Encoding::Utf8;
    if (!pending.isEmpty() && !nothing)
        use(Decode(pending, encoding), false);
}

qsizetype IniLineReader::LineEnd(QByteArrayView bytes, qsizetype from, Encoding encoding) {
    if (encoding == Encoding::Lines || encoding == Encoding::Utf8) {
        const qsizetype at = bytes.indexOf('\n', from);
        return at < 0 ? -1 : at + 1;
    }
    // A line starts on a unit's first byte, so its units' bytes pair up from there.
    const qsizetype low = encoding == Encoding::Utf16LE ? 0 : 1;
    for (qsizetype at = from; at + 1 < bytes.size(); at += 2) {
        if (bytes[at + low] == '\n' && bytes[at + 1 - low] == '\0')
            return at + 2;
    }
    return -1;
}

// The byte-order mark is skipped once, before the first piece: a U+FEFF after it is text. A
// sequence cut short at the end is an error, not one the decoder keeps for input that never comes.
QString IniLineReader::Decode(QByteArrayView piece, Encoding encoding) {
    constexpr auto Flags =
        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless;
    const auto utf16 = [&](QStringConverter::Encoding order) {
        // A last byte that makes no unit reads as a replacement character, which a decoder given
        // that piece alone would not give.
        QString text = QStringDecoder(order, Flags).decode(piece.first(piece.size() & ~1));
        if (piece.size() % 2 != 0)
            text += QChar::ReplacementCharacter;
        return text;
    };
    switch (encoding) {
    case Encoding::Utf16LE:
        return utf16(QStringConverter::Utf16LE);
    case Encoding::Utf16BE:
        return utf16(QStringConverter::Utf16BE);
    case Encoding::Utf8:
        return QStringDecoder(QStringConverter::Utf8, Flags).decode(piece);
    case Encoding::Lines:
        break;
    }
    // A file written here in UTF-8 may have gained a line from a program that writes its ANSI code
    // page (a hand edit, the Windows build), or the other way round. Deciding line by line keeps
    // every line that was written right readable; a line that is not valid UTF-8 cannot be UTF-8.
    QStringDecoder utf8(QStringConverter::Utf8, Flags);
    QString line = utf8.decode(piece);
    if (!utf8.hasError())
        return line;
    return Windows1252::Decode({piece.data(), static_cast<std::size_t>(piece.size())});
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
