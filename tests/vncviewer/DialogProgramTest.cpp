// The viewer's dialog program as the viewer runs it: a child process on the test's display, told
// what to show through its standard input, answering on its standard output, its windows found
// and used through X as a user would.
#include "DialogLineBuffer.h"
#include "DialogMessage.h"
#include "ResidentMemory.h"
#include "WaitUntil.h"
#include "X11Probe.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Message = DialogMessage::Message;

constexpr auto Timeout = 15s;

// One run of the program; the destructor kills one that still runs.
class DialogRun {
public:
    explicit DialogRun(
        NativeWindow transientFor = 0,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VNCVIEWER_DIALOGS_PATH), {QString::number(transientFor)});
    }
    ~DialogRun() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    void Write(const Message& message) { process_.write(DialogMessage::Encode(message)); }
    // Every line the program sent, for the failure messages.
    std::string Lines() const { return lines_.join('\n').toStdString(); }
    QProcess& Process() { return process_; }

    // Waits for a message the program sends; the first one that wanted accepts.
    template <typename Kind>
    std::optional<Kind> Await(const std::function<bool(const Kind&)>& wanted = {}) {
        std::optional<Kind> found;
        WaitUntil(
            [&] {
                for (const QByteArray& line : buffer_.Append(process_.readAllStandardOutput())) {
                    lines_.append(line);
                    const std::optional<Message> message = DialogMessage::Decode(line);
                    EXPECT_TRUE(message.has_value()) << "not a message: " << line.toStdString();
                    const Kind* kind = message ? std::get_if<Kind>(&*message) : nullptr;
                    if (!found && kind != nullptr && (!wanted || wanted(*kind))) {
                        found = *kind;
                    }
                }
                return found.has_value();
            },
            Timeout);
        return found;
    }

    // Whether it ended of itself with exit code 0.
    bool EndsWell() {
        return WaitUntil([&] { return process_.state() == QProcess::NotRunning; }, Timeout) &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

private:
    QProcess process_;
    DialogLineBuffer buffer_{DialogMessage::MaxLine};
    QList<QByteArray> lines_;
};

class DialogProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed: the dialogs cannot be used";
        }
    }

    // The window of this title, once it shows.
    NativeWindow AwaitWindow(const QString& title) {
        NativeWindow window = 0;
        WaitUntil(
            [&] { return (window = probe_.FindByTitle(title)) != 0 && probe_.IsViewable(window); },
            Timeout);
        return window;
    }

    // The keyboard goes to window, as after the user clicked it.
    static bool Xdotool(const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }
    static bool Focus(NativeWindow window) {
        return Xdotool({"windowfocus", "--sync", QString::number(window)});
    }
    // Raised as the viewer raises a dialog: after everything written before, it takes the
    // keyboard.
    bool Raise(DialogRun& run, NativeWindow window) {
        run.Write(DialogMessage::Raise{});
        return WaitUntil([&] { return probe_.InputFocus() == window; }, Timeout);
    }

    // Types text and Return into the line at the bottom of the chat window, as its user would.
    bool TypeIntoChat(DialogRun& run, NativeWindow chat, const char* text) {
        const QRect area = probe_.Geometry(chat).value_or(QRect());
        return Xdotool({"mousemove", "--window", QString::number(chat), "100",
                        QString::number(area.height() - 20), "click", "1"}) &&
               Raise(run, chat) && Xdotool({"type", "--delay", "20", text}) &&
               Xdotool({"key", "Return"});
    }

    // WM_TRANSIENT_FOR of window.
    std::uint32_t TransientFor(NativeWindow window) {
        const auto value = probe_.Property(window, "WM_TRANSIENT_FOR");
        return value && !value->empty() ? value->front() : 0;
    }

    X11Probe probe_;
};

TEST_F(DialogProgramTest, CertificateQuestionAnswersOnItsOutputAboveTheViewersWindow) {
    const NativeWindow viewer = probe_.MapTopLevel();
    DialogRun run(viewer);
    CertificateTrust::Certificate certificate;
    certificate.host = QStringLiteral("127.0.0.1");
    certificate.subject = QStringLiteral("CN=<b>127.0.0.1</b>");
    certificate.sha256 = QStringLiteral("0A:1B");
    run.Write(DialogMessage::OpenCertificate{certificate});
    const NativeWindow box = AwaitWindow(QStringLiteral("Certificate not trusted"));
    ASSERT_NE(box, 0u);
    EXPECT_EQ(TransientFor(box), viewer);
    // Enter, pressed before reading, takes the default: refuse.
    ASSERT_TRUE(Focus(box));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    const auto answer = run.Await<DialogMessage::Answer>();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->answer, CertificateTrust::Answer::Cancel);
    EXPECT_TRUE(run.EndsWell());
    probe_.Destroy(viewer);
}

TEST_F(DialogProgramTest, SettingsStartFromTheViewersValuesAndSendEachToggle) {
    DialogRun run;
    run.Write(DialogMessage::OpenSettings{true, false, true, {QStringLiteral("zrle"), 8, 3}});
    const NativeWindow dialog = AwaitWindow(QStringLiteral("Viewer settings"));
    ASSERT_NE(dialog, 0u);
    // The first box has the keyboard: view only, which was on.
    ASSERT_TRUE(Raise(run, dialog));
    ASSERT_TRUE(Xdotool({"key", "space"}));
    const auto option = run.Await<DialogMessage::Option>();
    ASSERT_TRUE(option.has_value());
    EXPECT_TRUE(*option == (DialogMessage::Option{DialogMessage::Setting::ViewOnly, false}));

    // Past the three boxes and the encoding, the JPEG quality: one up, sent at once with the
    // encoding and the compression level it started from.
    ASSERT_TRUE(Xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Up"}));
    const auto picture = run.Await<DialogMessage::Picture>();
    ASSERT_TRUE(picture.has_value());
    EXPECT_TRUE(*picture == (DialogMessage::Picture{QStringLiteral("zrle"), 9, 3}));

    // The viewer has gone: its end of the pipe closes, and the program ends with it.
    run.Process().closeWriteChannel();
    EXPECT_TRUE(run.EndsWell());
}

TEST_F(DialogProgramTest, ChatSendsWhatIsTypedAndClosesWhenTheViewerSaysSo) {
    DialogRun run;
    run.Write(DialogMessage::OpenChat{QStringLiteral("Desk <7>")});
    run.Write(
        DialogMessage::ChatText{QStringLiteral("<b>hello</b>\n{\"v\":1,\"kind\":\"close\"}")});
    const NativeWindow chat = AwaitWindow(QStringLiteral("Chat \u2013 Desk <7>"));
    ASSERT_NE(chat, 0u);
    ASSERT_TRUE(TypeIntoChat(run, chat, "typed here"));
    const auto text = run.Await<DialogMessage::ChatText>();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, QStringLiteral("typed here"));

    run.Write(DialogMessage::Close{});
    EXPECT_TRUE(run.EndsWell());
}

// A server may send chat lines without end: the transcript keeps the last ones only, and the
// window still answers its user while the lines pour in.
TEST_F(DialogProgramTest, AChatFloodKeepsMemoryBoundedAndTheWindowAnswering) {
    // Under AddressSanitizer freed memory waits in a quarantine of 256 MB before it is reused,
    // which would count as growth here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ASAN_OPTIONS"_qs,
                       environment.value(u"ASAN_OPTIONS"_qs) + u":quarantine_size_mb=4"_qs);
    DialogRun run(0, environment);
    run.Write(DialogMessage::OpenChat{QStringLiteral("Flood")});
    const NativeWindow chat = AwaitWindow(QStringLiteral("Chat \u2013 Flood"));
    ASSERT_NE(chat, 0u);
    auto flood = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            run.Write(DialogMessage::ChatText{
                QStringLiteral("line %1 of a flood that no one will ever read").arg(i)});
        return WaitUntil([&] { return run.Process().bytesToWrite() == 0; }, 120s);
    };
    // The transcript full once, so that what is measured next is growth beyond it.
    ASSERT_TRUE(flood(0, 10'000));
    ASSERT_TRUE(TypeIntoChat(run, chat, "first"));
    ASSERT_TRUE(run.Await<DialogMessage::ChatText>().has_value());
    const qint64 before = ResidentKiB(run.Process().processId());

    ASSERT_TRUE(flood(10'000, 290'000));
    ASSERT_TRUE(TypeIntoChat(run, chat, "still here"));
    const auto answer = run.Await<DialogMessage::ChatText>(
        [](const DialogMessage::ChatText& text) { return text.text == u"still here"_qs; });
    ASSERT_TRUE(answer.has_value()) << "the window took no input after the flood";
    const qint64 after = ResidentKiB(run.Process().processId());
    ASSERT_GT(before, 0);
    // Unbounded, the 290,000 lines cost hundreds of megabytes; bounded, about one.
    EXPECT_LT(after - before, 32 * 1024) << before << " KiB before, " << after << " KiB after";

    run.Write(DialogMessage::Close{});
    EXPECT_TRUE(run.EndsWell());
}

TEST_F(DialogProgramTest, FileTransferAsksTheViewerAndOpensTheRemoteFoldersByTheirBytes) {
    DialogRun run;
    run.Write(DialogMessage::OpenFileTransfer{QStringLiteral("Files")});
    const auto first = run.Await<DialogMessage::List>();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->folder, QByteArray("C:\\"));
    // A folder name in the server's own bytes, which are not UTF-8.
    const QByteArray folder("Caf\xe9", 4);
    run.Write(DialogMessage::Finished{true, {}});
    // Sorted by the viewer, folders first.
    run.Write(DialogMessage::Listed{"C:\\", {{folder, true, 0}, {"notes.txt", false, 12}}});
    const NativeWindow dialog = AwaitWindow(QStringLiteral("File transfer \u2013 Files"));
    ASSERT_NE(dialog, 0u);
    // The first row is current: Enter opens it.
    ASSERT_TRUE(Raise(run, dialog));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    const auto opened = run.Await<DialogMessage::List>(
        [](const DialogMessage::List& list) { return list.folder != "C:\\"; });
    ASSERT_TRUE(opened.has_value()) << run.Lines();
    EXPECT_EQ(opened->folder, QByteArray("C:\\") + folder);
}

TEST_F(DialogProgramTest, AProgramToldNothingItKnowsEndsAtOnce) {
    DialogRun run;
    run.Write(DialogMessage::Raise{});
    ASSERT_TRUE(WaitUntil([&] { return run.Process().state() == QProcess::NotRunning; }, Timeout));
    EXPECT_EQ(run.Process().exitCode(), 2);
}

} // namespace
