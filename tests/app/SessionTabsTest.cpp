#include "CardList.h"
#include "ConnectionNotice.h"
#include "LaunchRequest.h"
#include "LetterBox.h"
#include "ModalWatcher.h"
#include "MyPanel.h"
#include "Openbox.h"
#include "SessionCard.h"
#include "SessionTab.h"
#include "SessionTabBar.h"
#include "SettingsManager.h"
#include "TMainForm.h"
#include "TabSheetList.h"
#include "TfraTopPanel.h"
#include "TfrmCard.h"
#include "ViewerOnPath.h"
#include "VisualStyles.h"
#include "WaitUntil.h"
#include "WindowSystem.h"
#include "X11Probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace {

// The main window with sessions whose viewer is the fake viewer, told by each test how to behave.
class SessionTabsTest : public ViewerOnPath {
protected:
    // The settings path and the poll timing are static and have to be set before a form or a
    // SettingsManager is made. The path lies in the test's folder, which is why the base class is
    // set up first.
    void SetUp() override {
        ViewerOnPath::SetUp();
        SettingsManager::SetDefaultFileName(PathOf(u"corvisto-manager.INI"_qs));
        PollThread::Timing timing;
        timing.closingEndsFirstWait = true;
        TMainForm::SetPollTiming(timing);
    }
    // The form goes first, while the settings path and the timing it ran with still hold. The
    // statics are then put back for the next test, and the base class, which provides the folder,
    // comes last.
    void TearDown() override {
        form_.reset();
        TMainForm::SetPollTiming({});
        SettingsManager::SetDefaultFileName({});
        ViewerOnPath::TearDown();
    }

    QString Log() const { return PathOf(u"viewer.log"_qs); }

    // Writes the script that runs in place of the viewer. With exec the fake viewer takes over the
    // shell's process, so a signal sent to that process id hits the viewer itself. The test's
    // options come before "$@", the arguments the manager passes. A later call changes the viewer
    // for sessions opened from then on.
    void UseViewer(const QByteArray& options) {
        InstallViewer("exec \"" CORVISTO_FAKE_VIEWER_PATH "\" --log \"" + QFile::encodeName(Log()) +
                      "\" " + options + " \"$@\"\n");
    }

    // Stores the sessions before the window is built, so that it finds them when it starts. The
    // record is reset for each name, so nothing carries over from the one before. The returned
    // reference is good until form_ is reset or Form is called again.
    TMainForm& Form(const QStringList& sessions) {
        SettingsManager settings;
        for (const QString& name : sessions) {
            settings.Session() = SessionRecord{};
            settings.Session().host = u"127.0.0.1:5999"_qs;
            settings.WriteSession(name, {});
        }
        form_ = std::make_unique<TMainForm>();
        form_->resize(1000, 700);
        form_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        return *form_;
    }

    QTabWidget* Pages() const { return form_->findChild<QTabWidget*>(u"PageControl"_qs); }

    // The session's tab once its viewer's window has joined it, which happens after the click has
    // been handled; nullptr when it never does.
    SessionTab* Open(const QString& name) {
        form_->OpenSession(name);
        const QPointer<SessionTab> tab = TabSheetList::Instance().Get(name);
        if (!WaitUntil([&] { return !tab || tab->Captured(); }))
            return nullptr;
        return tab.data();
    }

    // Reads the whole log anew on each call, so it can be polled. Callers compare complete lines:
    // "close" does not match a longer line that merely contains the word.
    QStringList LogLines() const {
        return QString::fromUtf8(ReadBytes(Log())).split(u'\n', Qt::SkipEmptyParts);
    }

    // The fitted place of the viewer's window within its host panel, as the X server has it.
    std::optional<QRect> Placed(const SessionTab* tab) { return probe_.Geometry(tab->Window); }

    // Clicks 8 pixels in from the tab's top left corner, well away from the zone at its right end
    // that opens the menu.
    void ClickTab(int index) {
        SessionTabBar* bar = Pages()->findChild<SessionTabBar*>();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).topLeft() + QPoint(8, 8));
    }

    // Opens the menu on the given tab, which need not be the current one, and runs the entry with
    // that object name. Triggering an action from code does not close its menu, so that is done by
    // hand.
    void MenuCommand(SessionTab* tab, const char* item) {
        auto* bar = Pages()->findChild<SessionTabBar*>();
        auto* menu = form_->findChild<QMenu*>(u"PopupMenu1"_qs);
        QTest::mouseClick(bar, Qt::RightButton, {},
                          bar->GlyphZone(Pages()->indexOf(tab->Page)).center());
        menu->findChild<QAction*>(QString::fromLatin1(item))->trigger();
        menu->close();
    }

    // The current session page shows its own viewer window; every other open session's window is
    // in its tab or in its card, and a card shows the preview face exactly while it holds one. A
    // closed session's card shows its normal face and takes the poll's answers again.
    void ExpectWindowsInPlace() {
        for (const QString& name : {u"a"_qs, u"b"_qs}) {
            SCOPED_TRACE(name.toStdString());
            SessionCard* card = CardList::Instance().Get(name);
            ASSERT_NE(card, nullptr);
            SessionTab* tab = TabSheetList::Instance().Get(name);
            if (!tab) {
                EXPECT_FALSE(card->PreviewShown());
                card->SetReachability(Reachability::Online, u"answers the alive probe"_qs);
                EXPECT_EQ(card->ShownReachability(), CardFace::Reachability::Online);
                continue;
            }
            const std::optional<NativeWindow> parent = probe_.Parent(tab->Window);
            const bool inTab = parent == tab->HostPanel->Handle();
            const bool inCard = card->Widget() && parent == card->Widget()->PreviewArea()->winId();
            EXPECT_TRUE(inTab != inCard) << "in exactly one place";
            EXPECT_EQ(card->PreviewShown(), inCard);
            if (Pages()->currentWidget() == tab->Page) {
                EXPECT_TRUE(inTab) << "the current page shows its own window";
            }
        }
    }

    // Stores a user name for the session; "<NUL>" in it stands for a NUL character, which only a
    // hand-edited file holds: the settings manager writes none.
    void SetUser(const QString& session, const QString& user) {
        // The session must already be stored, so Form has to run first. The marker is replaced in
        // the file after the manager has written it; writing the session again later could undo
        // the patch.
        SettingsManager settings;
        ASSERT_TRUE(settings.ReadSession(session, {}));
        settings.Session().user = user;
        settings.WriteSession(session, {});
        const QString file = PathOf(u"corvisto-manager.INI"_qs);
        WriteBytes(file, ReadBytes(file).replace("<NUL>", QByteArray(1, '\0')));
    }

    // The reason the tab's host panel shows, once it shows one.
    static QString ShownReason(const SessionTab* tab) {
        // A widget counts as visible only if its ancestors are too, so the result is also empty
        // while the tab's page is not the current one.
        const auto* text = tab->HostPanel->findChild<QLabel*>(u"lblViewerEnded"_qs);
        return text != nullptr && text->isVisible() ? text->text() : QString();
    }

    // Gives null if the panel has no such button. The callers use the result at once, so they ask
    // after the panel has shown its reason.
    static QPushButton* Button(const SessionTab* tab, const QString& name) {
        return tab->HostPanel->findChild<QPushButton*>(name);
    }

    X11Probe probe_;
    // Held by pointer so that a test can destroy the window early; the reset in TearDown does
    // nothing then.
    std::unique_ptr<TMainForm> form_;
};

TEST_F(SessionTabsTest, ASessionOpensEmbeddedAndFittedToTheViewersRatio) {
    struct Row {
        const char* why;
        QByteArray options;
        double ratio;
    };
    // The option is in hundredths: 177 is expected to give a picture 1.77 times as wide as high.
    // Both a missing answer and 0 keep the starting ratio of 1.0.
    const Row rows[] = {
        {"no answer keeps the square", "", 1.0},
        {"a wide picture", "--ratio 177", 1.77},
        {"a ratio of 0 changes nothing", "--ratio 0", 1.0},
    };
    // One form serves all rows, so the session is also opened again after a close, each time with
    // a different viewer.
    Form({u"Office PC"_qs});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        UseViewer(row.options);
        SessionTab* tab = Open(u"Office PC"_qs);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(Pages()->currentWidget(), tab->Page);
        EXPECT_EQ(Pages()->tabText(Pages()->currentIndex()), u"Office PC   "_qs);
        EXPECT_TRUE(
            WaitUntil([&] { return probe_.Parent(tab->Window) == tab->HostPanel->Handle(); }));
        // The expected place is worked out from the host panel's present size, so the test does
        // not depend on the style's margins or the font.
        const QRect expected = LetterBox(tab->HostPanel->size(), row.ratio);
        EXPECT_TRUE(WaitUntil([&] { return Placed(tab) == expected; }))
            << "placed at " << Placed(tab).value_or(QRect()).x() << "," << Placed(tab)->y() << " "
            << Placed(tab)->width() << "x" << Placed(tab)->height();
        // The log shows the panel's id twice, in hexadecimal as the handle and in decimal as the
        // payload. An id of 255 has to appear as "handle=0xff payload=255".
        const QString host = QString::number(tab->HostPanel->Handle(), 16);
        const QString announcement = u"copydata kind=0 handle=0x"_qs + host + u" payload="_qs +
                                     QString::number(tab->HostPanel->Handle());
        EXPECT_TRUE(WaitUntil([&] { return LogLines().contains(announcement); }))
            << LogLines().join(u'|').toStdString();
        tab->Close();
        EXPECT_TRUE(WaitUntil([&] { return !TabSheetList::Instance().Exists(u"Office PC"_qs); }));
        // Without this, a line left by the previous row could satisfy the next row's search.
        QFile::remove(Log());
    }
}

TEST_F(SessionTabsTest, AWindowManagerDoesNotTakeTheViewerBack) {
    QString whyNot;
    const std::unique_ptr<Openbox> windowManager = Openbox::Start(whyNot);
    if (!windowManager)
        GTEST_SKIP() << whyNot.toStdString();
    UseViewer("--ratio 177");
    Form({u"framed"_qs});
    SessionTab* tab = Open(u"framed"_qs);
    ASSERT_NE(tab, nullptr);
    const QRect expected = LetterBox(tab->HostPanel->size(), 1.77);
    EXPECT_TRUE(WaitUntil([&] {
        return probe_.Parent(tab->Window) == tab->HostPanel->Handle() && Placed(tab) == expected;
    }));
    // Long enough for a window manager that wanted the window back to have taken it.
    QTest::qWait(500);
    EXPECT_EQ(probe_.Parent(tab->Window), tab->HostPanel->Handle());
    // The local window manager is destroyed when the test body ends, before TearDown. Dropping the
    // form here lets its windows go while the window manager is still running.
    form_.reset();
}

TEST_F(SessionTabsTest, OnlySessionTabsCarryTheMenuGlyphAndItReadsInEveryStyle) {
    UseViewer("");
    Form({u"s"_qs});
    ASSERT_NE(Open(u"s"_qs), nullptr);
    auto* bar = Pages()->findChild<SessionTabBar*>();
    for (const QString& style : VisualStyles::Names()) {
        SCOPED_TRACE(style.toStdString());
        ASSERT_TRUE(VisualStyles::Apply(style));
        // The strip is drawn anew for each style, and the glyph is then judged by the pixels
        // themselves.
        const QImage strip = bar->grab().toImage();
        // Pixels that stand out from the tab's own colour beside the glyph.
        auto glyphPixels = [&](int index) {
            const QRect zone = bar->GlyphZone(index);
            // The tab's own colour is sampled 3 pixels inside the zone at half height, a spot the
            // dots must leave free. The difference is taken without its sign, so light dots on
            // dark count as well: with a ground of 240 a grey of 140 is counted (100 apart), one
            // of 160 is not (80 apart).
            const int ground = qGray(strip.pixel(zone.left() + 3, zone.center().y()));
            int marked = 0;
            for (int y = zone.top(); y <= zone.bottom(); ++y) {
                for (int x = zone.left(); x <= zone.right(); ++x)
                    marked += std::abs(qGray(strip.pixel(x, y)) - ground) > 90 ? 1 : 0;
            }
            return marked;
        };
        EXPECT_EQ(glyphPixels(0), 0) << "the dashboard tab has no glyph";
        EXPECT_GT(glyphPixels(1), 20) << "a session tab has its three dots";
    }
    // The style applies to the whole application, so the default is put back for the tests that
    // follow.
    VisualStyles::Apply(SettingsManager::DefaultTheme);
}

TEST_F(SessionTabsTest, TheScreenButtonsFollowTheReportedCount) {
    struct Row {
        QByteArray options;
        bool mon1;
        bool mon2;
        bool mon3;
    };
    // A viewer that reports no screen offers none to choose.
    const Row rows[] = {{"", false, false, false},
                        {"--screens 1", true, false, false},
                        {"--screens 2", true, true, false},
                        {"--screens 3", true, true, true},
                        {"--screens 4", true, false, false}};
    Form({u"s"_qs});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options.toStdString());
        UseViewer(row.options);
        SessionTab* tab = Open(u"s"_qs);
        ASSERT_NE(tab, nullptr);
        auto shows = [&](const char* button) {
            return tab->Toolbar->findChild<QToolButton*>(QString::fromLatin1(button))
                ->isVisibleTo(tab->Toolbar);
        };
        EXPECT_TRUE(WaitUntil([&] {
            return shows("Mon1") == row.mon1 && shows("Mon2") == row.mon2 &&
                   shows("Mon3") == row.mon3;
        }));
        QTest::qWait(100);
        EXPECT_EQ(shows("Mon1"), row.mon1) << "and stays so";
        tab->Close();
        QTest::qWait(50);
    }
}

TEST_F(SessionTabsTest, ASecondClickOnAnOpenSessionStartsNothingButShowsItsTab) {
    UseViewer("");
    Form({u"a"_qs, u"b"_qs});
    SessionTab* a = Open(u"a"_qs);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(Open(u"b"_qs), nullptr);
    Open(u"a"_qs);
    // Three calls to Open but two viewers: the second call for a found its tab and started
    // nothing.
    EXPECT_EQ(ViewersStarted(), 2);
    EXPECT_EQ(Pages()->currentWidget(), a->Page) << "its tab comes forward";
}

TEST_F(SessionTabsTest, AViewerWhoseWindowNeverComesLeavesNoTabAndCanBeTriedAgain) {
    UseViewer("--no-window");
    // Long enough for the viewer to start; the six seconds of the real search prove nothing more.
    SessionTab::SetWindowSearchLimit(std::chrono::milliseconds(1000));
    Form({u"late"_qs});
    const int pages = Pages()->count();
    form_->OpenSession(u"late"_qs);
    const SessionTab* tab = TabSheetList::Instance().Get(u"late"_qs);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(Pages()->currentWidget(), tab->Page) << "its tab shows while the window is awaited";
    EXPECT_TRUE(WaitUntil([&] { return !TabSheetList::Instance().Exists(u"late"_qs); }));
    EXPECT_TRUE(WaitUntil([&] { return Pages()->count() == pages; })) << "the page goes";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "without a word";
    EXPECT_EQ(Pages()->currentWidget(), form_->findChild<QWidget*>(u"DashboardTab"_qs));
    form_->OpenSession(u"late"_qs);
    EXPECT_TRUE(WaitUntil([&] { return ViewersStarted() == 2; }));
    SessionTab::SetWindowSearchLimit(SessionTab::WindowSearchLimit);
}

TEST_F(SessionTabsTest, TheWindowIsTakenAsItComesWhileTheMainWindowGoesOnPainting) {
    const QString shownAt = PathOf(u"shown-at"_qs);
    UseViewer("--delay 700 --shown-at \"" + QFile::encodeName(shownAt) + "\"");
    Form({u"s"_qs});
    // The main window's frames, asked for all along, and whether the viewer's window was in when
    // each was painted: a search that held the UI thread until the window came would let none
    // through while it waited.
    struct FrameCounter : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && watched == form)
                (tab && tab->Captured() ? after : before) += 1;
            return false;
        }
        QWidget* form = nullptr;
        QPointer<SessionTab> tab;
        int before = 0;
        int after = 0;
    } frames;
    frames.form = form_.get();
    form_->installEventFilter(&frames);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, form_.get(), [&] { form_->update(); });
    repaint.start(10);
    form_->OpenSession(u"s"_qs);
    SessionTab* tab = TabSheetList::Instance().Get(u"s"_qs);
    ASSERT_NE(tab, nullptr);
    frames.tab = tab;
    // Told by the watch as soon as the window is there, the tab takes it: its taking follows the
    // window's showing, never the other way round. How soon is the click benchmark's figure
    // (bench/click), since a time taken under a loaded machine's scheduler proves nothing.
    std::chrono::steady_clock::time_point embeddedAt;
    QObject::connect(tab, &SessionTab::Embedded,
                     [&] { embeddedAt = std::chrono::steady_clock::now(); });
    EXPECT_EQ(Pages()->currentWidget(), tab->Page) << "the tab shows at once";
    EXPECT_FALSE(tab->Captured());
    EXPECT_TRUE(WaitUntil([&] { return tab->Captured(); }));
    repaint.stop();
    form_->removeEventFilter(&frames);
    EXPECT_GE(frames.before, 3) << "the main window went on painting while the window was awaited";

    // The fake viewer wrote the monotonic clock's nanoseconds as it began to open its window.
    bool read = false;
    const qint64 shown = QString::fromLatin1(ReadBytes(shownAt)).trimmed().toLongLong(&read);
    ASSERT_TRUE(read);
    EXPECT_GE((embeddedAt.time_since_epoch() - std::chrono::nanoseconds(shown)).count(), 0)
        << "taken only once it showed";
    EXPECT_EQ(probe_.Parent(tab->Window), tab->HostPanel->Handle());
}

TEST_F(SessionTabsTest, TheSizePassPutsBackAViewerThatResizedItself) {
    UseViewer("--resize 1024x768");
    Form({u"s"_qs});
    SessionTab* tab = Open(u"s"_qs);
    ASSERT_NE(tab, nullptr);
    // The viewer asks for 1024 by 768, wider than the form's 1000 pixels, so it cannot already be
    // in the right place. It reports no ratio, so the square is what has to come back.
    const QRect fitted = LetterBox(tab->HostPanel->size(), 1.0);
    EXPECT_TRUE(WaitUntil([&] { return Placed(tab) == fitted; }, std::chrono::seconds(3)));
}

TEST_F(SessionTabsTest, CloseFromTheToolbarOrTheMenuEndsTheSession) {
    Form({u"s"_qs});
    for (const bool fromMenu : {false, true}) {
        for (const bool obeys : {true, false}) {
            SCOPED_TRACE(std::string(fromMenu ? "menu" : "toolbar") + (obeys ? "" : ", ignored"));
            UseViewer(obeys ? "" : "--ignore-close");
            SessionTab* tab = Open(u"s"_qs);
            ASSERT_NE(tab, nullptr);
            // The window id and the page count are kept from before the close, because the tab
            // must not be used once it is closed.
            const NativeWindow window = tab->Window;
            const int pages = Pages()->count();
            if (fromMenu) {
                auto* bar = Pages()->findChild<SessionTabBar*>();
                const int index = Pages()->indexOf(tab->Page);
                QTest::mouseClick(bar, Qt::RightButton, {}, bar->GlyphZone(index).center());
                auto* menu = form_->findChild<QMenu*>(u"PopupMenu1"_qs);
                EXPECT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
                menu->findChild<QAction*>(u"close1"_qs)->trigger();
                menu->close();
            } else {
                tab->Toolbar->findChild<QToolButton*>(u"Close"_qs)->click();
            }
            // The name is free as soon as the command returns, while the page is removed later.
            // That is why this check does not wait and the next one does.
            EXPECT_FALSE(TabSheetList::Instance().Exists(u"s"_qs));
            EXPECT_TRUE(WaitUntil([&] { return Pages()->count() == pages - 1; }));
            // The request reaches the viewer through the X server, in its own time.
            EXPECT_TRUE(WaitUntil([&] { return LogLines().contains(u"close"_qs); }));
            if (obeys) {
                EXPECT_TRUE(WaitUntil([&] { return !probe_.Exists(window); }));
            } else {
                // A viewer that ignores the request must get its window back under the root. X
                // destroys child windows along with their parent, so a window left in the host
                // panel would vanish with the page. The test then removes the window itself, so
                // that it does not stay on the screen.
                EXPECT_EQ(probe_.Parent(window), probe_.Root());
                probe_.Destroy(window);
            }
            QFile::remove(Log());
        }
    }
}

TEST_F(SessionTabsTest, TheTabMenuOpensFromTheRight32PixelsOfATab) {
    UseViewer("");
    Form({u"s"_qs});
    ASSERT_NE(Open(u"s"_qs), nullptr);
    auto* bar = Pages()->findChild<SessionTabBar*>();
    auto* menu = form_->findChild<QMenu*>(u"PopupMenu1"_qs);
    for (int index : {0, 1}) {
        const QRect tab = bar->tabRect(index);
        // The 33 pixel case comes second on purpose: a middle click outside the menu zone closes a
        // session tab, and here that tab is the last one tried.
        for (const auto& [fromRight, opens] : {std::pair{32, true}, std::pair{33, false}}) {
            SCOPED_TRACE(std::to_string(index) + " at " + std::to_string(fromRight));
            // QRect::right() is the last pixel inside the rectangle, hence the 1. For a tab 100
            // wide starting at 0, right() is 99: 32 from the right gives x = 68, the first of the
            // last 32 pixels, and 33 gives 67, just outside.
            const QPoint at(tab.right() + 1 - fromRight, tab.center().y());
            QTest::mouseClick(bar, Qt::MiddleButton, {}, at);
            // Where no menu is expected, the full 300 milliseconds pass before the answer is taken
            // as no.
            EXPECT_EQ(WaitUntil([&] { return menu->isVisible(); }, std::chrono::milliseconds(300)),
                      opens);
            menu->close();
        }
    }
}

TEST_F(SessionTabsTest, TheToolbarMovesBetweenTopLeftAndHidden) {
    UseViewer("");
    Form({u"s"_qs});
    SessionTab* tab = Open(u"s"_qs);
    ASSERT_NE(tab, nullptr);
    auto* bar = Pages()->findChild<SessionTabBar*>();
    auto* menu = form_->findChild<QMenu*>(u"PopupMenu1"_qs);
    auto command = [&](const char* item) {
        QTest::mouseClick(bar, Qt::RightButton, {},
                          bar->GlyphZone(Pages()->indexOf(tab->Page)).center());
        menu->findChild<QAction*>(QString::fromLatin1(item))->trigger();
        menu->close();
        QTest::qWait(50);
    };
    // Every button inside the holder and as wide as its label, so no label is cut or shortened;
    // the separators lie across the line of buttons.
    auto expectWhole = [&](Qt::Orientation line) {
        SCOPED_TRACE(line == Qt::Horizontal ? "in a row" : "in a column");
        for (const QToolButton* button : tab->Toolbar->findChildren<QToolButton*>()) {
            if (button->isHidden())
                continue;
            const QRect inHolder(button->mapTo(tab->ToolbarHolder, QPoint(0, 0)), button->size());
            EXPECT_TRUE(tab->ToolbarHolder->rect().contains(inHolder))
                << button->objectName().toStdString();
            EXPECT_GE(button->width(), button->sizeHint().width())
                << button->objectName().toStdString();
        }
        for (const char* name : {"ToolButton1", "ToolButton4"}) {
            const auto* separator = tab->Toolbar->findChild<QFrame*>(QString::fromLatin1(name));
            EXPECT_EQ(separator->frameShape(),
                      line == Qt::Horizontal ? QFrame::VLine : QFrame::HLine)
                << name;
            EXPECT_EQ(separator->width() > separator->height(), line == Qt::Vertical) << name;
        }
    };
    const int openedHeight = tab->ToolbarHolder->height();
    expectWhole(Qt::Horizontal);
    command("close2");
    EXPECT_FALSE(tab->ToolbarHolder->isVisible());
    command("op1");
    EXPECT_TRUE(tab->ToolbarHolder->isVisible());
    EXPECT_GE(tab->ToolbarHolder->height(), 64);
    EXPECT_EQ(tab->ToolbarHolder->height(), openedHeight) << "as high as when the tab opened";
    EXPECT_EQ(tab->ToolbarHolder->geometry().top(), 0);
    expectWhole(Qt::Horizontal);
    command("Right1");
    EXPECT_GE(tab->ToolbarHolder->width(), 120);
    EXPECT_EQ(tab->ToolbarHolder->geometry().left(), 0);
    EXPECT_GE(tab->HostPanel->mapTo(tab->Page, QPoint(0, 0)).x(), tab->ToolbarHolder->width())
        << "the host panel sits right of it";
    expectWhole(Qt::Vertical);
    command("op1");
    expectWhole(Qt::Horizontal);
}

TEST_F(SessionTabsTest, LeavingATabForTheDashboardShowsItsPictureInItsCard) {
    UseViewer("");
    Form({u"a"_qs, u"b"_qs});
    SessionTab* a = Open(u"a"_qs);
    SessionTab* b = Open(u"b"_qs);
    ASSERT_TRUE(a && b);
    SessionCard* cardA = CardList::Instance().Get(u"a"_qs);
    SessionCard* cardB = CardList::Instance().Get(u"b"_qs);
    ASSERT_TRUE(cardA && cardB && cardA->Widget()) << "both on screen";
    const int dashboard = 0;

    ClickTab(Pages()->indexOf(a->Page));
    ClickTab(dashboard);
    EXPECT_TRUE(cardA->PreviewShown());
    EXPECT_EQ(probe_.Parent(a->Window), cardA->Widget()->PreviewArea()->winId());
    EXPECT_TRUE(WaitUntil([&] {
        return Placed(a) == QRect(QPoint(0, 0), cardA->Widget()->PreviewArea()->size());
    })) << "the size pass leaves a previewed window alone";

    ClickTab(Pages()->indexOf(b->Page));
    EXPECT_EQ(probe_.Parent(b->Window), b->HostPanel->Handle());
    EXPECT_FALSE(cardB->PreviewShown());
    EXPECT_TRUE(cardA->PreviewShown()) << "only the sessions left and entered move";

    ClickTab(Pages()->indexOf(a->Page));
    EXPECT_EQ(probe_.Parent(a->Window), a->HostPanel->Handle())
        << "a tab chosen from another tab shows its own window";
    EXPECT_FALSE(cardA->PreviewShown());
}

// Steps: "open X" (from its card), "tab X", "dashboard", "close X" (toolbar of X's tab, which is
// current then), "menu-close X" (X's tab menu, from whatever page is current).
TEST_F(SessionTabsTest, EveryViewerWindowIsWhereItBelongsAfterAnySequence) {
    // The rows run on one form, so a row also meets whatever the row before it left in the cards.
    const struct Row {
        const char* why;
        QStringList steps;
    } rows[] = {
        {"the session looked at closes after a preview",
         {u"open a"_qs, u"dashboard"_qs, u"tab a"_qs, u"close a"_qs}},
        {"the same from the tab's menu",
         {u"open a"_qs, u"dashboard"_qs, u"tab a"_qs, u"menu-close a"_qs}},
        {"a session never previewed closes after another's preview",
         {u"open a"_qs, u"dashboard"_qs, u"open b"_qs, u"close b"_qs}},
        {"a previewed session closed from the dashboard",
         {u"open a"_qs, u"dashboard"_qs, u"menu-close a"_qs}},
        {"a tab picked straight after another tab shows its own window",
         {u"open a"_qs, u"open b"_qs, u"tab a"_qs, u"dashboard"_qs, u"tab b"_qs, u"tab a"_qs}},
    };
    UseViewer("");
    Form({u"a"_qs, u"b"_qs});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        for (const QString& step : row.steps) {
            SCOPED_TRACE(step.toStdString());
            const QStringList words = step.split(u' ');
            // Null for "dashboard", which names no session, and for an "open" of a closed one. The
            // other steps use the pointer unchecked, so a row may name a session there only while
            // it is open.
            SessionTab* tab = words.size() > 1 ? TabSheetList::Instance().Get(words[1]) : nullptr;
            if (words[0] == u"open") {
                ASSERT_NE(Open(words[1]), nullptr);
            } else if (words[0] == u"tab") {
                ClickTab(Pages()->indexOf(tab->Page));
            } else if (words[0] == u"dashboard") {
                ClickTab(0);
            } else if (words[0] == u"close") {
                ASSERT_EQ(Pages()->currentWidget(), tab->Page);
                QTest::mouseClick(tab->Toolbar->findChild<QToolButton*>(u"Close"_qs),
                                  Qt::LeftButton);
            } else {
                MenuCommand(tab, "close1");
            }
            // Runs the events already queued once; the places are then checked without polling,
            // after each step and not just at the end.
            QCoreApplication::processEvents();
            ExpectWindowsInPlace();
        }
        for (const QString& name : {u"a"_qs, u"b"_qs}) {
            if (SessionTab* open = TabSheetList::Instance().Get(name))
                open->Close();
        }
        // The next row may open the same names, so it has to start with no tabs left. The check
        // after it makes sure that both cards are back to normal.
        ASSERT_TRUE(WaitUntil([&] { return !TabSheetList::Instance().HasTabs(); }));
        ExpectWindowsInPlace();
    }
}

TEST_F(SessionTabsTest, APreviewIsForLookingAndAClickOnItBringsTheSessionsTab) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    UseViewer("");
    Form({u"a"_qs});
    SessionTab* a = Open(u"a"_qs);
    ASSERT_NE(a, nullptr);
    SessionCard* session = CardList::Instance().Get(u"a"_qs);
    ASSERT_TRUE(session && session->Widget());
    TfrmCard* card = session->Widget();
    ClickTab(0);
    ASSERT_TRUE(
        WaitUntil([&] { return probe_.Parent(a->Window) == card->PreviewArea()->winId(); }));
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() != a->Window; }))
        << "no keys go to a window in a card";

    const QPoint at = card->PreviewArea()->mapToGlobal(card->PreviewArea()->rect().center());
    // A click through the X server, where the viewer would see it.
    ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"mousemove"_qs, QString::number(at.x()),
                                                QString::number(at.y()), u"click"_qs, u"1"_qs}),
              0);
    EXPECT_TRUE(WaitUntil([&] { return Pages()->currentWidget() == a->Page; }));
    EXPECT_EQ(probe_.Parent(a->Window), a->HostPanel->Handle());
    EXPECT_FALSE(LogLines().contains(u"button 1"_qs)) << "the click did not reach the viewer";
}

TEST_F(SessionTabsTest, AMiddleClickOnATabOrCtrlWClosesItLikeTheMenu) {
    UseViewer("");
    Form({u"s"_qs});
    auto* bar = Pages()->findChild<SessionTabBar*>();
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Ctrl+W" : "middle click");
        SessionTab* tab = Open(u"s"_qs);
        ASSERT_NE(tab, nullptr);
        // A QPointer turns null when its widget is deleted, so the test can watch the page go
        // without touching freed memory.
        const QPointer<QWidget> page = tab->Page;
        if (byKey) {
            // The shortcut needs an active window, so the test makes sure of that before it sends
            // the key.
            form_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
            // From inside the event loop, as a key the user types arrives.
            QTimer::singleShot(0, form_.get(), [this] {
                QTest::keyClick(form_.get(), Qt::Key_W, Qt::ControlModifier);
            });
            EXPECT_TRUE(WaitUntil([] { return !TabSheetList::Instance().Exists(u"s"_qs); }));
        } else {
            const QRect box = bar->tabRect(Pages()->indexOf(tab->Page));
            // The click lands 6 pixels from the left edge because a middle click near the right
            // end opens the menu instead.
            QTest::mouseClick(bar, Qt::MiddleButton, {}, QPoint(box.left() + 6, box.center().y()));
        }
        EXPECT_FALSE(TabSheetList::Instance().Exists(u"s"_qs));
        EXPECT_TRUE(WaitUntil([&] { return page.isNull(); })) << "the page goes";
        EXPECT_TRUE(WaitUntil([&] { return LogLines().contains(u"close"_qs); }));
        QFile::remove(Log());
    }
}

TEST_F(SessionTabsTest, ClosingTheMainWindowClosesEveryViewer) {
    UseViewer("");
    Form({u"a"_qs, u"b"_qs});
    SessionTab* a = Open(u"a"_qs);
    SessionTab* b = Open(u"b"_qs);
    ASSERT_TRUE(a && b);
    // The ids are copied out because the tabs may be gone once the form has closed.
    const NativeWindow windows[] = {a->Window, b->Window};
    form_->close();
    for (NativeWindow window : windows)
        EXPECT_TRUE(WaitUntil([&] { return !probe_.Exists(window); }));
    // Both viewers write to the same log, so two "close" lines mean one request for each.
    EXPECT_EQ(LogLines().count(u"close"_qs), 2);
}

TEST_F(SessionTabsTest, KeysGoToTheViewerUntilAWidgetOfTheManagerTakesFocus) {
    UseViewer("");
    Form({u"s"_qs});
    SessionTab* tab = Open(u"s"_qs);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }));

    // The dashboard is shown first, then one of its widgets takes the focus, and the X server's
    // own answer is used to tell where typed keys would go.
    ClickTab(0);
    auto* styles = form_->findChild<QWidget*>(u"VCLStylesCB"_qs);
    styles->setFocus();
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() != tab->Window; }));

    ClickTab(Pages()->indexOf(tab->Page));
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }))
        << "choosing the session's tab gives it the keys again";
}

TEST_F(SessionTabsTest, AViewerThatCannotStartOrRefusesItsArgumentsIsReportedInItsTab) {
    struct Row {
        const char* why;
        QByteArray script;
        QString user;
        QString reason;
        int started;
    };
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
        Form({u"s"_qs});
        SetUser(u"s"_qs, row.user);
        const int before = ViewersStarted();
        form_->OpenSession(u"s"_qs);
        SessionTab* tab = TabSheetList::Instance().Get(u"s"_qs);
        ASSERT_NE(tab, nullptr) << "the tab stays to say why";
        EXPECT_EQ(Pages()->currentWidget(), tab->Page);
        EXPECT_TRUE(WaitUntil([&] { return !ShownReason(tab).isEmpty(); }));
        EXPECT_EQ(ShownReason(tab), row.reason);
        EXPECT_TRUE(Button(tab, u"btnReconnect"_qs)->isVisible());
        EXPECT_TRUE(Button(tab, u"btnClose"_qs)->isVisible());
        EXPECT_EQ(ViewersStarted() - before, row.started);

        const int pages = Pages()->count();
        Button(tab, u"btnClose"_qs)->click();
        EXPECT_FALSE(TabSheetList::Instance().Exists(u"s"_qs));
        EXPECT_TRUE(WaitUntil([&] { return Pages()->count() == pages - 1; }));
        form_.reset();
    }
}

TEST_F(SessionTabsTest, WithoutOurViewerTheTabSaysWhereItWasLookedForAndStartsNoOther) {
    struct Row {
        const char* why;
        // A program named vncviewer on PATH, or none.
        QByteArray foreign;
    };
    const Row rows[] = {
        {"no viewer anywhere", {}},
        // Another VNC viewer of the same name refuses our arguments with its usage.
        {"another program of the name on PATH",
         "#!/bin/sh\necho \"$@\" >> \"${0%/*}/../foreign.log\"\n"
         "echo 'usage: vncviewer [options] [host:display]' >&2\nexit 1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const QString foreign = PathFolder() + u"/vncviewer"_qs;
        QFile::remove(foreign);
        QFile::remove(PathOf(u"foreign.log"_qs));
        if (!row.foreign.isEmpty())
            WriteProgram(foreign, row.foreign);
        // Only the test's folder, so that no viewer of the system's counts.
        const QByteArray before = qgetenv("PATH");
        const QByteArray path = QFile::encodeName(PathFolder());
        qputenv("PATH", path);
        Form({u"s"_qs});
        form_->OpenSession(u"s"_qs);
        qputenv("PATH", before);
        SessionTab* tab = TabSheetList::Instance().Get(u"s"_qs);
        ASSERT_NE(tab, nullptr) << "the tab stays to say why";
        const QString reason = ShownReason(tab);
        const QString own = QCoreApplication::applicationDirPath();
        EXPECT_TRUE(reason.startsWith(
            u"The viewer program vncviewer was not found in %1, in %2 or along PATH (%3)."_qs.arg(
                QDir::cleanPath(own + u"/../lib/corvisto-manager"_qs), own,
                QString::fromLocal8Bit(path))))
            << reason.toStdString();
        EXPECT_FALSE(reason.contains(u".exe"_qs)) << "in this platform's names";
        EXPECT_EQ(reason.contains(u"%1 is another program"_qs.arg(foreign)), !row.foreign.isEmpty())
            << reason.toStdString();
        if (!row.foreign.isEmpty()) {
            EXPECT_EQ(ReadBytes(PathOf(u"foreign.log"_qs)), "--version\n")
                << "asked who it is, never given a session";
        }
        const auto* notice = tab->Notice;
        EXPECT_GE(notice->height(), notice->layout()->totalHeightForWidth(notice->width()))
            << "the whole text shows";
        EXPECT_TRUE(Button(tab, u"btnReconnect"_qs)->isVisible());
        EXPECT_TRUE(Button(tab, u"btnClose"_qs)->isVisible());
        for (const char* screen : {"Mon1", "Mon2", "Mon3"})
            EXPECT_FALSE(tab->Toolbar->findChild<QToolButton*>(QString::fromLatin1(screen))
                             ->isVisibleTo(tab->Toolbar))
                << screen << ": no screen was reported";
        form_.reset();
    }
}

TEST_F(SessionTabsTest, AViewerThatEndsAfterItsWindowWasEmbeddedIsReportedAndCanBeReconnected) {
    UseViewer("");
    Form({u"s"_qs});
    SessionTab* tab = Open(u"s"_qs);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->Captured());
    const pid_t first = WaitForViewer();
    ASSERT_GT(first, 0);

    ::kill(first, SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return !ShownReason(tab).isEmpty(); }));
    EXPECT_EQ(ShownReason(tab), u"The viewer was ended by signal 9 (Killed)."_qs);
    EXPECT_FALSE(tab->Captured());
    EXPECT_FALSE(tab->Toolbar->isEnabled()) << "no command goes to a window that is gone";

    const int pages = Pages()->count();
    Button(tab, u"btnReconnect"_qs)->click();
    EXPECT_TRUE(WaitUntil([&] { return ViewersStarted() == 2; }));
    SessionTab* again = TabSheetList::Instance().Get(u"s"_qs);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, tab);
    EXPECT_TRUE(WaitUntil([&] { return again->Captured(); }));
    EXPECT_EQ(Pages()->currentWidget(), again->Page);
    EXPECT_TRUE(WaitUntil([&] { return Pages()->count() == pages; })) << "the ended page went";
}

// The viewer as the quick connect and links start it: its arguments one per line and what came on
// its standard input (the password pipe), kept by the script before the fake viewer runs.
class UnsavedSessionTest : public SessionTabsTest {
protected:
    void SetUp() override {
        SessionTabsTest::SetUp();
        InstallViewer("printf '%s\\n' \"$@\" >> \"" + QFile::encodeName(PathOf(u"args"_qs)) +
                      "\"\nhead -c 65536 > \"" + QFile::encodeName(PathOf(u"stdin"_qs)) +
                      "\"\nexec \"" CORVISTO_FAKE_VIEWER_PATH "\" \"$@\"\n");
    }
    // The hex digits a .vnc file keeps for password, made by TigerVNC's own vncpasswd.
    static QByteArray VncObfuscated(const QByteArray& password) {
        QProcess vncpasswd;
        vncpasswd.start(u"vncpasswd"_qs, {u"-f"_qs});
        vncpasswd.write(password + '\n');
        vncpasswd.closeWriteChannel();
        EXPECT_TRUE(vncpasswd.waitForFinished());
        return vncpasswd.readAllStandardOutput().toHex();
    }
    QStringList Arguments() const {
        return QString::fromUtf8(ReadBytes(PathOf(u"args"_qs))).split(u'\n', Qt::SkipEmptyParts);
    }
    SessionTab* AwaitTab(const QString& name) {
        SessionTab* tab = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            tab = TabSheetList::Instance().Get(name);
            return tab && tab->Window != 0;
        })) << name.toStdString();
        return tab;
    }
};

TEST_F(UnsavedSessionTest, QuickConnectOpensAnUnsavedSessionThatTheTabMenuSaves) {
    TMainForm& form = Form({u"saved"_qs});
    auto* field = form.findChild<QLineEdit*>(u"edtQuickConnect"_qs);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), u"Connect to host[:port]"_qs);

    QString told;
    {
        const ModalWatcher watcher = ModalWatcher::ClosingMessageBox(told);
        field->setText(u"127.0.0.1:99999"_qs);
        QTest::keyClick(field, Qt::Key_Return);
    }
    EXPECT_TRUE(told.contains(u"port"_qs)) << told.toStdString();
    EXPECT_FALSE(TabSheetList::Instance().HasTabs());

    field->setText(u" 127.0.0.1:5901 "_qs);
    QTest::keyClick(field, Qt::Key_Return);
    SessionTab* tab = AwaitTab(u"127.0.0.1:5901"_qs);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(Arguments().last(), u"127.0.0.1:5901"_qs) << Arguments().join(u' ').toStdString();
    EXPECT_FALSE(Arguments().contains(u"-encoding"_qs)) << "the viewer's defaults";
    EXPECT_TRUE(CardList::Instance().Get(u"127.0.0.1:5901"_qs) == nullptr) << "nothing saved";
    QStringList sections;
    SettingsManager().ListSections(sections);
    EXPECT_EQ(sections, (QStringList{u"CorvistoViewer"_qs, u"saved"_qs}));

    // The same address again: its tab, no second viewer.
    const int started = ViewersStarted();
    field->setText(u"127.0.0.1:5901"_qs);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(ViewersStarted(), started);
    EXPECT_EQ(Pages()->currentWidget(), tab->Page);

    ModalWatcher editor([](QWidget* modal) {
        auto* name = modal->findChild<QLineEdit*>(u"CustomName"_qs);
        EXPECT_EQ(name->text(), u"127.0.0.1:5901"_qs);
        EXPECT_TRUE(name->isEnabled());
        EXPECT_EQ(modal->findChild<QLineEdit*>(u"HostPort"_qs)->text(), u"127.0.0.1:5901"_qs);
        name->setText(u"Desk"_qs);
        modal->findChild<QPushButton*>(u"Save"_qs)->click();
    });
    MenuCommand(tab, "SaveAsSession");
    EXPECT_TRUE(editor.Fired());
    ASSERT_NE(CardList::Instance().Get(u"Desk"_qs), nullptr);
    EXPECT_EQ(CardList::Instance().Get(u"Desk"_qs)->HostAddress(), u"127.0.0.1:5901"_qs);
    SettingsManager settings;
    ASSERT_TRUE(settings.SessionExists(u"Desk"_qs));

    // A saved session's tab has nothing to save.
    SessionTab* savedTab = Open(u"saved"_qs);
    ASSERT_NE(savedTab, nullptr);
    auto* bar = Pages()->findChild<SessionTabBar*>();
    auto* menu = form.findChild<QMenu*>(u"PopupMenu1"_qs);
    QTest::mouseClick(bar, Qt::RightButton, {},
                      bar->GlyphZone(Pages()->indexOf(savedTab->Page)).center());
    EXPECT_FALSE(menu->findChild<QAction*>(u"SaveAsSession"_qs)->isVisible());
    menu->close();
}

TEST_F(UnsavedSessionTest, ALinkOpensItsSessionAndItsPasswordGoesNowhere) {
    TMainForm& form = Form({u"127.0.0.1:5902"_qs}); // a saved session named like the address
    QString error;
    const std::optional<LaunchRequest> request = LaunchRequest::FromArguments(
        {u"vnc://j%C3%B6rg:secret@127.0.0.1:5902/path?x=1"_qs}, PathOf({}), error);
    ASSERT_TRUE(request);
    form.OpenLaunchRequest(*request);
    SessionTab* tab = AwaitTab(u"127.0.0.1:5902 (2)"_qs);
    ASSERT_NE(tab, nullptr) << "named apart from the saved session";
    const QStringList arguments = Arguments();
    EXPECT_EQ(arguments.last(), u"127.0.0.1:5902"_qs);
    const qsizetype user = arguments.indexOf(u"-user"_qs);
    ASSERT_GE(user, 0);
    EXPECT_EQ(arguments.value(user + 1), u"jörg"_qs);
    EXPECT_FALSE(arguments.join(u' ').contains(u"secret"_qs));
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(PathOf(u"stdin"_qs)); }));
    EXPECT_EQ(ReadBytes(PathOf(u"stdin"_qs)), "\n") << "no password comes from a link";
}

TEST_F(UnsavedSessionTest, AVncFileOpensWithItsOwnPasswordOnThePipe) {
    TMainForm& form = Form({});
    // "secret" as VNC programs obfuscate it.
    WriteBytes(PathOf(u"Desk.vnc"_qs),
               "[Connection]\nHost=127.0.0.1\nPort=5903\nUserName=admin\nPassword=" +
                   VncObfuscated("secret") + "\n");
    QString error;
    const std::optional<LaunchRequest> request =
        LaunchRequest::FromArguments({u"Desk.vnc"_qs}, PathOf({}), error);
    ASSERT_TRUE(request) << error.toStdString();
    EXPECT_EQ(request->Text(), PathOf(u"Desk.vnc"_qs)) << "made absolute for the hand-over";
    form.OpenLaunchRequest(*request);
    ASSERT_NE(AwaitTab(u"127.0.0.1:5903"_qs), nullptr);
    EXPECT_FALSE(Arguments().join(u' ').contains(u"secret"_qs));
    EXPECT_TRUE(WaitUntil([&] { return ReadBytes(PathOf(u"stdin"_qs)) == "secret\n"; }));
}

} // namespace
