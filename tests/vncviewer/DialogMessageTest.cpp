// The lines between the viewer and its dialog program: every kind survives the trip exactly, and
// a line the other side cannot have meant is refused rather than half read.
#include "DialogMessage.h"

#include "DialogLineBuffer.h"

#include <gtest/gtest.h>

namespace {

using Message = DialogMessage::Message;

CertificateTrust::Certificate Certificate() {
    CertificateTrust::Certificate certificate;
    certificate.host = QStringLiteral("127.0.0.1");
    certificate.subject = QStringLiteral("CN=<b>127.0.0.1</b>,O=\"Lab\" & Co\\");
    certificate.issuer = QStringLiteral("CN=Corvisto Test CA");
    certificate.validFrom = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    certificate.validUntil = QDateTime(QDate(2027, 6, 7), QTime(8, 9, 10), Qt::UTC);
    certificate.sha256 = QStringLiteral("0A:1B:2C");
    return certificate;
}

TEST(DialogMessageTest, EveryKindComesBackExactlyOnOneLine) {
    CertificateTrust::Certificate undated = Certificate();
    undated.validFrom = {};
    undated.validUntil = {};
    const QByteArray notUtf8("caf\xe9\n\0x", 7);
    const struct {
        const char* why;
        Message message;
    } rows[] = {
        {"what the server says about itself, markup and quotes included",
         DialogMessage::OpenCertificate{Certificate()}},
        {"a certificate without dates", DialogMessage::OpenCertificate{undated}},
        {"settings",
         DialogMessage::OpenSettings{true, false, true, {QStringLiteral("zrle"), 0, 9}}},
        {"a picture quality", DialogMessage::Picture{QStringLiteral("hextile"), 9, 0}},
        {"a session name with a line break", DialogMessage::OpenChat{QStringLiteral("a\nb")}},
        {"file transfer", DialogMessage::OpenFileTransfer{QStringLiteral("Files")}},
        {"no fields", DialogMessage::Raise{}},
        {"no fields", DialogMessage::Close{}},
        {"remote names are the server's bytes, not text",
         DialogMessage::Listed{notUtf8, {{notUtf8, false, 0xffffffffu}, {"Sub", true, 0}}}},
        {"an empty folder", DialogMessage::Listed{"C:\\", {}}},
        {"sizes beyond 32 bits", DialogMessage::Progress{qint64(1) << 40, (qint64(1) << 53)}},
        {"a failure with its text", DialogMessage::Finished{false, QStringLiteral("No room.")}},
        {"success without text", DialogMessage::Finished{true, {}}},
        {"each answer", DialogMessage::Answer{CertificateTrust::Answer::Cancel}},
        {"each answer", DialogMessage::Answer{CertificateTrust::Answer::ConnectOnce}},
        {"each answer", DialogMessage::Answer{CertificateTrust::Answer::AlwaysTrust}},
        {"each setting", DialogMessage::Option{DialogMessage::Setting::ViewOnly, true}},
        {"each setting", DialogMessage::Option{DialogMessage::Setting::ClipboardShared, false}},
        {"each setting", DialogMessage::Option{DialogMessage::Setting::Smooth, true}},
        {"a folder", DialogMessage::List{notUtf8}},
        {"a fetch", DialogMessage::Fetch{"C:\\a.txt", QStringLiteral("/tmp/x y")}},
        {"a send", DialogMessage::Send{QStringLiteral("/tmp/\"q\".txt"), "C:\\"}},
        {"no fields", DialogMessage::Cancel{}},
        {"control characters and a line break in chat",
         DialogMessage::ChatText{QStringLiteral("hi\x07\n{\"v\":1,\"kind\":\"close\"}\u00e9")}},
    };
    for (const auto& row : rows) {
        const QByteArray line = DialogMessage::Encode(row.message);
        EXPECT_TRUE(line.endsWith('\n')) << row.why;
        EXPECT_EQ(line.count('\n'), 1) << row.why << ": " << line.toStdString();
        const std::optional<Message> decoded = DialogMessage::Decode(line);
        ASSERT_TRUE(decoded.has_value()) << row.why << ": " << line.toStdString();
        EXPECT_EQ(decoded->index(), row.message.index()) << row.why;
        EXPECT_TRUE(*decoded == row.message) << row.why << ": " << line.toStdString();
    }
}

TEST(DialogMessageTest, LinesTheOtherSideCannotHaveMeantAreRefused) {
    const struct {
        const char* why;
        QByteArray line;
    } rows[] = {
        {"not JSON", "hello\n"},
        {"cut off", R"({"v":1,"kind":"chat-text","text":"hi)"},
        {"an array, not an object", R"([1,"chat-text"])"},
        {"no version", R"({"kind":"raise"})"},
        {"a later version", R"({"v":2,"kind":"raise"})"},
        {"a version spelt as text", R"({"v":"1","kind":"raise"})"},
        {"no kind", R"({"v":1})"},
        {"an unknown kind", R"({"v":1,"kind":"password","text":"x"})"},
        {"a kind of another case", R"({"v":1,"kind":"Raise"})"},
        {"a missing field", R"({"v":1,"kind":"chat-text"})"},
        {"text where a flag belongs", R"({"v":1,"kind":"option","setting":"smooth","on":"true"})"},
        {"an unknown setting", R"({"v":1,"kind":"option","setting":"password","on":true})"},
        {"an unknown answer", R"({"v":1,"kind":"answer","answer":"yes"})"},
        {"remote bytes that are not base64", R"({"v":1,"kind":"list","folder":"C:\\"})"},
        {"a negative size", R"({"v":1,"kind":"progress","done":-1,"total":5})"},
        {"a fractional size", R"({"v":1,"kind":"progress","done":1.5,"total":5})"},
        {"an entry over 32 bits",
         R"({"v":1,"kind":"listed","folder":"","entries":[{"name":"","folder":false,"size":4294967296}]})"},
        {"an entry that is no object", R"({"v":1,"kind":"listed","folder":"","entries":[1]})"},
        {"a JPEG quality beyond 9",
         R"({"v":1,"kind":"picture","encoding":"tight","jpegQuality":10,"compressLevel":3})"},
        {"a picture without its compression level",
         R"({"v":1,"kind":"picture","encoding":"tight","jpegQuality":5})"},
        {"a date that is none",
         R"({"v":1,"kind":"certificate","host":"","subject":"","issuer":"","validFrom":"soon","validUntil":"","sha256":""})"},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(DialogMessage::Decode(row.line).has_value()) << row.why;
    }
}

TEST(DialogMessageTest, ALineFarTooLongIsRefusedAndSkippedWithoutLosingTheNext) {
    const QByteArray huge =
        DialogMessage::Encode(DialogMessage::ChatText{QString(DialogMessage::MaxLine, u'x')});
    EXPECT_FALSE(DialogMessage::Decode(huge).has_value());

    const QByteArray next = DialogMessage::Encode(DialogMessage::Raise{});
    DialogLineBuffer buffer(DialogMessage::MaxLine);
    QList<QByteArray> lines;
    // In pieces, as a pipe delivers it: the long line's end and the next line share a piece.
    const qsizetype piece = 65536;
    const QByteArray stream = huge + next;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        lines += buffer.Append(stream.mid(at, piece));
    }
    EXPECT_EQ(buffer.Dropped(), 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(DialogMessage::Decode(lines.front()) == Message(DialogMessage::Raise{}));
}

TEST(DialogLineBufferTest, CutsLinesWhereverThePiecesEnd) {
    const struct {
        const char* why;
        QList<QByteArray> pieces;
        QList<QByteArray> lines;
        int dropped;
    } rows[] = {
        {"several lines in one piece", {"a\nbb\n"}, {"a", "bb"}, 0},
        {"a line over several pieces", {"a", "b", "c\n"}, {"abc"}, 0},
        {"an unfinished line waits", {"a\nb"}, {"a"}, 0},
        {"an empty line is a line", {"\n"}, {""}, 0},
        {"exactly the limit is kept", {"1234\n"}, {"1234"}, 0},
        {"one over the limit is dropped", {"12345\nok\n"}, {"ok"}, 1},
        {"dropped across pieces", {"123", "45", "678\nok\n"}, {"ok"}, 1},
    };
    for (const auto& row : rows) {
        DialogLineBuffer buffer(4);
        QList<QByteArray> lines;
        for (const QByteArray& piece : row.pieces) {
            lines += buffer.Append(piece);
        }
        EXPECT_EQ(lines, row.lines) << row.why;
        EXPECT_EQ(buffer.Dropped(), row.dropped) << row.why;
    }
}

} // namespace
