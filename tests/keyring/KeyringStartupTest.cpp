// The manager's start-up against a real GNOME Keyring on the private session bus that
// dbus-run-session gives this test process (see CMakeLists.txt): remembering the master password,
// starting without a prompt, a remembered password made stale by another program, and forgetting.
#include "IniFile.h"
#include "ModalWatcher.h"
#include "PollThread.h"
#include "RememberedPassword.h"
#include "SecretServiceStore.h"
#include "SettingsManager.h"
#include "TMainForm.h"
#include "TPasswordDialog.h"
#include "TempFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <list>
#include <memory>

namespace {

const QString Secret = u"Secret"_qs;

// gnome-keyring-daemon serving the Secret Service on this process's session bus, its keyrings in
// a folder of its own, unlocked with a password given on its standard input.
class PrivateKeyring {
public:
    bool Start(std::string& why) {
        if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith(u"unix:"_qs)) {
            why = "no private session bus: run under dbus-run-session";
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString run = folder_.filePath(u"run"_qs);
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(u"HOME"_qs, folder_.path());
        environment.insert(u"XDG_DATA_HOME"_qs, folder_.filePath(u"data"_qs));
        environment.insert(u"XDG_RUNTIME_DIR"_qs, run);
        daemon_.setProcessEnvironment(environment);
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start(u"gnome-keyring-daemon"_qs,
                      {u"--foreground"_qs, u"--unlock"_qs, u"--components=secrets"_qs});
        if (!daemon_.waitForStarted(10000)) {
            why = "gnome-keyring-daemon did not start";
            return false;
        }
        daemon_.write("keyring password");
        // Written from the event loop otherwise, which the wait below does not run.
        daemon_.waitForBytesWritten(10000);
        daemon_.closeWriteChannel();
        // Nothing may ask for the name before the daemon owns it: the bus would start another
        // keyring of its own for the request.
        if (QProcess::execute(u"gdbus"_qs, {u"wait"_qs, u"--session"_qs, u"--timeout"_qs, u"30"_qs,
                                            u"org.freedesktop.secrets"_qs}) != 0) {
            why = "the keyring never took its name on the bus";
            return false;
        }
        return true;
    }
    ~PrivateKeyring() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
        daemon_.waitForFinished(5000);
    }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
};

class KeyringStartupTest : public TempFiles {
protected:
    // One keyring for the whole process: libsecret keeps its session with the first one it meets.
    // Each case has a settings file, and so an entry, of its own.
    static void SetUpTestSuite() {
        keyring_ = std::make_unique<PrivateKeyring>();
        started_ = keyring_->Start(why_);
    }
    static void TearDownTestSuite() { keyring_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(started_) << why_;
        SettingsManager::SetDefaultFileName(File());
        PollThread::Timing timing;
        timing.closingEndsFirstWait = true;
        TMainForm::SetPollTiming(timing);
        SettingsManager settings(File());
        for (const QString& name : {u"b"_qs, u"a"_qs}) {
            settings.Session() = SessionRecord{};
            settings.Session().host = u"127.0.0.1"_qs;
            settings.WriteSession(name, Secret);
        }
    }
    void TearDown() override {
        TMainForm::SetPollTiming({});
        SettingsManager::SetDefaultFileName({});
    }

    QString File() const { return PathOf(u"corvisto-manager.INI"_qs); }
    QString Key() const { return IniFile::TargetPathOf(File()); }

    // What another program reads from the keyring for the file.
    static QString Lookup(const QString& key) {
        QProcess tool;
        tool.start(u"secret-tool"_qs, {u"lookup"_qs, u"settings-file"_qs, key});
        tool.waitForFinished(30000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // Answers the start-up prompt with the password, ticking the tick when asked to; keeps what
    // the prompt showed.
    struct Prompt {
        bool shown = false;
        bool tickShown = false;
        QString note;
    };
    void AnswerPrompt(Prompt& prompt, const QString& password, bool remember) {
        // A watcher of an earlier start that saw no prompt must not act on this one.
        modals_.clear();
        modals_.emplace_back([&prompt, password, remember](QWidget* modal) {
            auto* dialog = qobject_cast<TPasswordDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            prompt.shown = true;
            auto* tick = dialog->findChild<QCheckBox*>(u"chkRemember"_qs);
            prompt.tickShown = tick->isVisible();
            auto* info = dialog->findChild<QLabel*>(u"InfoText"_qs);
            prompt.note = info->isVisible() ? info->text() : QString();
            if (password.isNull()) {
                dialog->reject();
                return;
            }
            tick->setChecked(remember);
            dialog->findChild<QLineEdit*>(u"EditNewPass"_qs)->setText(password);
            dialog->findChild<QPushButton*>(u"ButtonOK"_qs)->click();
        });
    }
    // Fails the test when a prompt shows, and cancels it.
    void ExpectNoPrompt(Prompt& prompt) { AnswerPrompt(prompt, QString(), false); }

    static bool ForgetShown(TMainForm& form) {
        return !form.findChild<QPushButton*>(u"btnForget"_qs)->isHidden();
    }

    static inline std::unique_ptr<PrivateKeyring> keyring_;
    static inline bool started_ = false;
    static inline std::string why_;
    std::list<ModalWatcher> modals_;
};

TEST_F(KeyringStartupTest, ARememberedPasswordOpensTheFileWithoutAPromptUntilItIsForgotten) {
    {
        Prompt prompt;
        AnswerPrompt(prompt, Secret, true);
        TMainForm form;
        ASSERT_FALSE(form.StartupRefused());
        EXPECT_TRUE(prompt.tickShown) << "a Secret Service answers, so remembering is offered";
        EXPECT_EQ(Lookup(Key()), Secret) << "kept under the settings file's path";
        EXPECT_TRUE(ForgetShown(form));
    }
    {
        Prompt prompt;
        ExpectNoPrompt(prompt);
        TMainForm form;
        EXPECT_FALSE(prompt.shown) << "the remembered password opened the file";
        ASSERT_FALSE(form.StartupRefused());
        EXPECT_EQ(form.MasterPassword(), Secret);
        form.findChild<QPushButton*>(u"btnForget"_qs)->click();
        EXPECT_FALSE(ForgetShown(form));
        EXPECT_EQ(Lookup(Key()), QString());
    }
    Prompt prompt;
    AnswerPrompt(prompt, Secret, false);
    TMainForm form;
    EXPECT_TRUE(prompt.shown) << "forgotten, the password is asked for again";
    EXPECT_TRUE(prompt.note.isEmpty());
    EXPECT_EQ(Lookup(Key()), QString()) << "the tick left clear keeps nothing";
    EXPECT_FALSE(ForgetShown(form));
}

TEST_F(KeyringStartupTest, APasswordAnotherProgramChangedIsForgottenAndThePromptSaysWhy) {
    {
        Prompt prompt;
        AnswerPrompt(prompt, Secret, true);
        TMainForm form;
        ASSERT_EQ(Lookup(Key()), Secret);
    }
    SettingsManager(File()).Reencrypt(u"Other"_qs, Secret);
    Prompt prompt;
    AnswerPrompt(prompt, QString(), false);
    TMainForm form;
    EXPECT_TRUE(prompt.shown);
    EXPECT_EQ(prompt.note, RememberedPassword::StaleNote);
    EXPECT_TRUE(prompt.tickShown);
    EXPECT_TRUE(form.StartupRefused());
    EXPECT_EQ(Lookup(Key()), QString()) << "a stale password is not tried again";
}

TEST_F(KeyringStartupTest, ChangingOrRemovingTheMasterPasswordUpdatesTheRememberedOne) {
    Prompt prompt;
    AnswerPrompt(prompt, Secret, true);
    TMainForm form;
    ASSERT_EQ(Lookup(Key()), Secret);
    modals_.emplace_back([](QWidget* modal) {
        auto* dialog = qobject_cast<TPasswordDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->findChild<QCheckBox*>(u"chkRemember"_qs)->isVisible());
        dialog->findChild<QLineEdit*>(u"EditOldPass"_qs)->setText(Secret);
        dialog->findChild<QLineEdit*>(u"EditNewPass"_qs)->setText(u"Changed"_qs);
        dialog->findChild<QLineEdit*>(u"EditNewPass2"_qs)->setText(u"Changed"_qs);
        dialog->findChild<QPushButton*>(u"ButtonOK"_qs)->click();
    });
    form.findChild<QPushButton*>(u"btnPasword"_qs)->click();
    ASSERT_EQ(form.MasterPassword(), u"Changed"_qs);
    EXPECT_EQ(Lookup(Key()), u"Changed"_qs);

    modals_.emplace_back([this](QWidget* modal) {
        auto* dialog = qobject_cast<TPasswordDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>(u"EditOldPass"_qs)->setText(u"Changed"_qs);
        // The warning that the VNC passwords will be stored readable comes next.
        modals_.emplace_back([](QWidget* warning) {
            for (QPushButton* button : warning->findChildren<QPushButton*>()) {
                if (button->text() == u"Remove protection"_qs)
                    button->click();
            }
        });
        dialog->findChild<QPushButton*>(u"ButtonRemove"_qs)->click();
    });
    form.findChild<QPushButton*>(u"btnPasword"_qs)->click();
    ASSERT_EQ(form.MasterPassword(), QString());
    EXPECT_EQ(Lookup(Key()), QString());
    EXPECT_FALSE(ForgetShown(form));
}

} // namespace
