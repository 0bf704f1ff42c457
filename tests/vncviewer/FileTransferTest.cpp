// File transfer through a real connection to the tests' own libvncserver-based server, which
// serves this machine's files: listing, fetching and sending, byte for byte.
#include "FileTransferSession.h"
#include "TempFiles.h"
#include "TestVncServer.h"
#include "VncConnection.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Entry = FileTransferProtocol::Entry;

// The server's form of a local absolute path.
QByteArray Remote(const QString& localPath) {
    return "C:" + QDir::toNativeSeparators(localPath).toUtf8().replace('/', '\\');
}

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

class FileTransferTest : public TempFiles {
protected:
    void SetUp() override {
        ASSERT_TRUE(remote_.isValid() && local_.isValid());
        server_ =
            std::make_unique<TestVncServer>(QStringList{QStringLiteral("--files"), remote_.path()});
        ASSERT_TRUE(server_->Start()) << server_->Output().toStdString();
        // The connection's thread emits: a receiver on this thread gets the signals queued.
        QObject::connect(&connection_, &VncConnection::StateChanged, &connection_,
                         [this](VncConnection::State state) { state_ = state; });
        VncConnection::Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = server_->Port();
        connection_.Start(settings);
        ASSERT_TRUE(WaitUntil([&] { return state_ == VncConnection::State::Connected; }, 10s));
        QObject::connect(&session_, &FileTransferSession::Finished,
                         [this](bool succeeded, const QString& text) {
                             outcomes_.append({succeeded, text});
                         });
        QObject::connect(
            &session_, &FileTransferSession::Listed,
            [this](const QByteArray&, const QList<Entry>& entries) { entries_ = entries; });
    }

    // Runs one operation to its end and gives how it ended.
    std::pair<bool, QString> Run(const std::function<bool()>& operation) {
        outcomes_.clear();
        EXPECT_TRUE(operation());
        EXPECT_TRUE(WaitUntil([&] { return !outcomes_.isEmpty(); }, 15s));
        EXPECT_FALSE(session_.Busy());
        return outcomes_.value(0, {false, QStringLiteral("no outcome")});
    }

    QTemporaryDir remote_;
    QTemporaryDir local_;
    std::unique_ptr<TestVncServer> server_;
    VncConnection connection_;
    VncConnection::State state_ = VncConnection::State::Connecting;
    FileTransferSession session_{connection_};
    QList<std::pair<bool, QString>> outcomes_;
    QList<Entry> entries_;
};

TEST_F(FileTransferTest, ListsAFolderFoldersFirstAndSaysWhenOneCannotBeOpened) {
    WriteBytes(remote_.filePath(QStringLiteral("b.txt")), "abc");
    WriteBytes(remote_.filePath(QStringLiteral("A.bin")), RandomBytes(20000));
    ASSERT_TRUE(QDir(remote_.path()).mkdir(QStringLiteral("sub")));

    const auto listed = Run([&] { return session_.List(Remote(remote_.path())); });
    EXPECT_TRUE(listed.first) << listed.second.toStdString();
    ASSERT_EQ(entries_.size(), 3);
    EXPECT_EQ(entries_[0].name, "sub");
    EXPECT_TRUE(entries_[0].folder);
    EXPECT_EQ(entries_[1].name, "A.bin");
    EXPECT_EQ(entries_[1].size, 20000u);
    EXPECT_EQ(entries_[2].name, "b.txt");
    EXPECT_FALSE(entries_[2].folder);

    const auto missing = Run([&] { return session_.List(Remote(remote_.filePath("none"))); });
    EXPECT_FALSE(missing.first);
    EXPECT_TRUE(missing.second.contains(QLatin1String("cannot open")))
        << missing.second.toStdString();
    // The connection survives a refusal and the next operation works.
    EXPECT_TRUE(Run([&] { return session_.List(Remote(remote_.path())); }).first);
}

TEST_F(FileTransferTest, FetchesTheExactBytesWithoutOverwritingALocalFile) {
    const QByteArray content = RandomBytes(20000);
    WriteBytes(remote_.filePath(QStringLiteral("data.bin")), content);
    WriteBytes(local_.filePath(QStringLiteral("data.bin")), "keep me");

    const auto fetched = Run([&] {
        return session_.Fetch(Remote(remote_.filePath(QStringLiteral("data.bin"))), local_.path());
    });
    EXPECT_TRUE(fetched.first) << fetched.second.toStdString();
    EXPECT_EQ(ReadBytes(local_.filePath(QStringLiteral("data (2).bin"))), content);
    EXPECT_EQ(ReadBytes(local_.filePath(QStringLiteral("data.bin"))), "keep me");

    WriteBytes(remote_.filePath(QStringLiteral("empty")), {});
    EXPECT_TRUE(Run([&] {
                    return session_.Fetch(Remote(remote_.filePath(QStringLiteral("empty"))),
                                          local_.path());
                }).first);
    EXPECT_TRUE(QFileInfo(local_.filePath(QStringLiteral("empty"))).isFile());

    // A file the server cannot read leaves nothing behind.
    const QStringList before = QDir(local_.path()).entryList(QDir::Files | QDir::Hidden);
    const auto missing = Run([&] {
        return session_.Fetch(Remote(remote_.filePath(QStringLiteral("gone.bin"))), local_.path());
    });
    EXPECT_FALSE(missing.first);
    EXPECT_TRUE(missing.second.contains(QLatin1String("cannot read")))
        << missing.second.toStdString();
    EXPECT_EQ(QDir(local_.path()).entryList(QDir::Files | QDir::Hidden), before);
}

// Anyone who can write to a shared download folder can plant a link there under the name of a
// file a server offers, pointing wherever they like; a link that points nowhere yet counts too.
TEST_F(FileTransferTest, ADownloadNeverFollowsALinkOutOfTheFolder) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QByteArray content = RandomBytes(5000);
    const QString outside = elsewhere.filePath(QStringLiteral("planted"));
    for (const char* name : {"dangling", "dangling (2)"}) {
        WriteBytes(remote_.filePath(QString::fromLatin1(name)), content);
        ASSERT_TRUE(QFile::link(outside + QString::fromLatin1(name).remove(u' '),
                                local_.filePath(QString::fromLatin1(name))));
    }
    const auto fetched = Run([&] {
        return session_.Fetch(Remote(remote_.filePath(QStringLiteral("dangling"))), local_.path());
    });
    EXPECT_TRUE(fetched.first) << fetched.second.toStdString();
    EXPECT_EQ(QDir(elsewhere.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList())
        << "nothing was written outside the folder";
    EXPECT_EQ(ReadBytes(local_.filePath(QStringLiteral("dangling (3)"))), content);
    EXPECT_TRUE(fetched.second.endsWith(QStringLiteral("dangling (3)")))
        << fetched.second.toStdString();
    for (const char* name : {"dangling", "dangling (2)"})
        EXPECT_TRUE(QFileInfo(local_.filePath(QString::fromLatin1(name))).isSymLink()) << name;
    EXPECT_EQ(QDir(local_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3)
        << "no temporary file stays behind";
}

TEST_F(FileTransferTest, SendsTheExactBytesAndSaysWhenTheServerRefuses) {
    const QByteArray content = RandomBytes(100000);
    WriteBytes(local_.filePath(QStringLiteral("up.bin")), content);
    WriteBytes(local_.filePath(QStringLiteral("nothing")), {});

    for (const QString& name : {QStringLiteral("up.bin"), QStringLiteral("nothing")}) {
        const auto sent =
            Run([&] { return session_.Send(local_.filePath(name), Remote(remote_.path())); });
        EXPECT_TRUE(sent.first) << sent.second.toStdString();
        // The server confirms nothing; its listing shows when the file is complete.
        EXPECT_TRUE(WaitUntil([&] {
            return QFileInfo(remote_.filePath(name)).size() ==
                   QFileInfo(local_.filePath(name)).size();
        }));
        EXPECT_EQ(ReadBytes(remote_.filePath(name)), ReadBytes(local_.filePath(name)))
            << name.toStdString();
    }

    const auto refused = Run([&] {
        return session_.Send(local_.filePath(QStringLiteral("up.bin")),
                             Remote(remote_.filePath(QStringLiteral("no/such/folder"))));
    });
    EXPECT_FALSE(refused.first);
    EXPECT_TRUE(refused.second.contains(QLatin1String("refused"))) << refused.second.toStdString();
}

// The moment the connection says it is connected, it takes what it is asked to send. Its thread is
// held just after it has said so, until this thread has asked for a listing in answer: the
// listing must still reach the server.
TEST(FileTransferAtOnceTest, AListingAskedForTheMomentTheConnectionIsReportedIsAnswered) {
    QTemporaryDir remote;
    ASSERT_TRUE(remote.isValid());
    ASSERT_TRUE(QDir(remote.path()).mkdir(QStringLiteral("sub")));
    TestVncServer server(QStringList{QStringLiteral("--files"), remote.path()});
    ASSERT_TRUE(server.Start()) << server.Output().toStdString();
    VncConnection connection;
    FileTransferSession session{connection};
    QSemaphore asked;
    QObject::connect(&connection, &VncConnection::StateChanged, &connection,
                     [&](VncConnection::State state) {
                         if (state != VncConnection::State::Connected)
                             return;
                         EXPECT_TRUE(session.List(Remote(remote.path())));
                         asked.release();
                     });
    // Runs on the connection's thread as it says so and holds it there until the listing has been
    // asked for; connected after the queued receiver, whose call is then posted already.
    QObject::connect(
        &connection, &VncConnection::StateChanged, &connection,
        [&](VncConnection::State state) {
            if (state == VncConnection::State::Connected)
                asked.tryAcquire(1, 10000);
        },
        Qt::DirectConnection);
    std::optional<std::pair<bool, QString>> outcome;
    QList<Entry> entries;
    QObject::connect(
        &session, &FileTransferSession::Finished,
        [&](bool succeeded, const QString& text) { outcome.emplace(succeeded, text); });
    QObject::connect(&session, &FileTransferSession::Listed,
                     [&](const QByteArray&, const QList<Entry>& listed) { entries = listed; });
    VncConnection::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.Port();
    connection.Start(settings);
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 15s));
    EXPECT_TRUE(outcome->first) << outcome->second.toStdString();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, "sub");
}

} // namespace
