// A session tab whose viewer could not start, refused its arguments or ended on its own says why,
// with "Reconnect" and "Close", instead of a red page or a tab that silently goes.
#include "MyPanel.h"
#include "SessionTab.h"
#include "SettingsManager.h"
#include "TMainForm.h"
#include "TabSheetList.h"
#include "TfraTopPanel.h"
#include "ViewerOnPath.h"
#include "WaitUntil.h"
#include "X11Probe.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

// Gives each test its own settings file and at most one main window at a time. The viewer is a
// script the test installs, so a test decides how it ends.
class ViewerEndTest : public ViewerOnPath {
protected:
    // Printable text a test can put into a session value; Form() turns it into a real NUL byte in
    // the saved file.
    static constexpr char NulMark[] = "<NUL>";

    void SetUp() override {
        ViewerOnPath::SetUp();
        SettingsManager::SetDefaultFileName(PathOf(u"corvisto-manager.INI"_qs));
    }
    void TearDown() override {
        // The window goes first, while the settings file name and the base fixture's set-up are
        // still in force.
        form_.reset();
        SettingsManager::SetDefaultFileName({});
        ViewerOnPath::TearDown();
    }

    // exec replaces the shell with the fake viewer under the same process id, so a signal sent to
    // that id hits the viewer itself. "$@" hands the arguments on unchanged.
    void UseFakeViewer() { InstallViewer("exec \"" CORVISTO_FAKE_VIEWER_PATH "\" \"$@\"\n"); }

    // Saves the record as a session, patches the file and only then creates the window, so the
    // window cannot read the session without its NUL.
    void Form(const QString& name, const SessionRecord& record) {
        SettingsManager settings;
        settings.Session() = record;
        settings.WriteSession(name, {});
        // Only a hand-edited file holds a NUL character: the settings manager writes none.
        const QString file = PathOf(u"corvisto-manager.INI"_qs);
        WriteBytes(file, ReadBytes(file).replace(NulMark, QByteArray(1, '\0')));
        form_ = std::make_unique<TMainForm>();
        form_->resize(1000, 700);
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    static SessionRecord Direct() {
        SessionRecord record;
        record.host = u"127.0.0.1:5999"_qs;
        return record;
    }

    QTabWidget* Pages() const { return form_->findChild<QTabWidget*>(u"PageControl"_qs); }

    // The reason the tab's host panel shows, once it shows one.
    static QString ShownReason(const SessionTab* tab) {
        // An empty result means that no reason is visible yet, which lets a test poll this until
        // one appears.
        const auto* text = tab->HostPanel->findChild<QLabel*>(u"lblViewerEnded"_qs);
        return text != nullptr && text->isVisible() ? text->text() : QString();
    }

    static QPushButton* Button(const SessionTab* tab, const QString& name) {
        return tab->HostPanel->findChild<QPushButton*>(name);
    }

    std::unique_ptr<TMainForm> form_;
};

TEST_F(ViewerEndTest, AViewerThatCannotStartOrRefusesItsArgumentsIsReportedInItsTab) {
    struct Row {
        const char* why;
        QByteArray script;
        QString user;
        QString reason;
        // How many viewer processes opening the session must start.
        int started;
    };
    // In the last row the NUL would end the argument early, as program arguments are C strings:
    // the viewer would see just "bob". The row expects a refusal before any process starts.
    const Row rows[] = {
        {"the viewer's last word on standard error",
         "echo 'vncviewer: unknown option \"-x\"' >&2\nexit 2\n",
         {},
         u"vncviewer: unknown option \"-x\""_qs,
         1},
        {"its exit status when it said nothing",
         "exit 4\n",
         {},
         u"The viewer ended with exit status 4."_qs,
         1},
        {"a value that cannot be passed: nothing starts", "exit 0\n", u"bob<NUL>-viewOnly"_qs,
         u"The value of -user holds a NUL character and cannot be passed to the viewer."_qs, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        InstallViewer(row.script);
        SessionRecord record = Direct();
        record.user = row.user;
        Form(u"s"_qs, record);
        // The count runs on across the rows, so only the difference belongs to this one.
        const int before = ViewersStarted();
        form_->OpenSession(u"s"_qs);
        SessionTab* tab = TabSheetList::Instance().Get(u"s"_qs);
        ASSERT_NE(tab, nullptr) << "the tab stays to say why";
        EXPECT_EQ(Pages()->currentWidget(), tab->Page);
        // Read without waiting: the reason must already be visible when OpenSession() returns.
        EXPECT_EQ(ShownReason(tab), row.reason);
        EXPECT_TRUE(Button(tab, u"btnReconnect"_qs)->isVisible());
        EXPECT_TRUE(Button(tab, u"btnClose"_qs)->isVisible());
        EXPECT_EQ(ViewersStarted() - before, row.started);

        // Taken before the click. The session leaves the list at once, while its page may go a
        // little later and is waited for.
        const int pages = Pages()->count();
        Button(tab, u"btnClose"_qs)->click();
        EXPECT_FALSE(TabSheetList::Instance().Exists(u"s"_qs));
        EXPECT_TRUE(WaitUntil([&] { return Pages()->count() == pages - 1; }));
        // Ends this row's window before the next row rewrites the settings file and opens its own.
        form_.reset();
    }
}

TEST_F(ViewerEndTest, AViewerThatEndsAfterItsWindowWasEmbeddedIsReportedAndCanBeReconnected) {
    UseFakeViewer();
    Form(u"s"_qs, Direct());
    form_->OpenSession(u"s"_qs);
    SessionTab* tab = TabSheetList::Instance().Get(u"s"_qs);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->Captured());
    const pid_t first = WaitForViewer();
    // Guards the kill() below: a process id of 0 or less would signal a whole group of processes,
    // the test's own included for 0.
    ASSERT_GT(first, 0);

    ::kill(first, SIGKILL);
    // The viewer's end is noticed asynchronously, so the reason is polled for.
    EXPECT_TRUE(WaitUntil([&] { return !ShownReason(tab).isEmpty(); }));
    EXPECT_EQ(ShownReason(tab), u"The viewer was ended by signal 9 (Killed)."_qs);
    EXPECT_FALSE(tab->Captured());
    EXPECT_FALSE(tab->Toolbar->isEnabled()) << "no command goes to a window that is gone";

    const int pages = Pages()->count();
    Button(tab, u"btnReconnect"_qs)->click();
    // One start from opening the session and one from reconnecting.
    EXPECT_EQ(ViewersStarted(), 2);
    SessionTab* again = TabSheetList::Instance().Get(u"s"_qs);
    ASSERT_NE(again, nullptr);
    // Reconnecting puts a new tab object under the same name. After the click the old pointer is
    // only compared, not followed.
    EXPECT_NE(again, tab);
    EXPECT_TRUE(again->Captured());
    EXPECT_EQ(Pages()->currentWidget(), again->Page);
    // The new page is added and the ended one removed, so the count returns to its earlier value
    // once the removal is done.
    EXPECT_TRUE(WaitUntil([&] { return Pages()->count() == pages; })) << "the ended page went";
}

} // namespace
