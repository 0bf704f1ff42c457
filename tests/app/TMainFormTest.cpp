#include "TMainForm.h"

#include "AliveProcess.h"
#include "CardList.h"
#include "CardPanel.h"
#include "IniFile.h"
#include "LoopbackSocket.h"
#include "ModalWatcher.h"
#include "SessionCard.h"
#include "SettingsLock.h"
#include "SettingsManager.h"
#include "TGroupHeader.h"
#include "TPasswordDialog.h"
#include "TSplitView.h"
#include "TabSheetList.h"
#include "TempFiles.h"
#include "TfrmCard.h"
#include "VisualStyles.h"
#include "WaitUntil.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

void AnswerPasswordDialog(QWidget* modal, const QStringList& texts, bool ok) {
    auto* dialog = qobject_cast<TPasswordDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << "expected the password dialog";
    const char* fields[] = {"EditOldPass", "EditNewPass", "EditNewPass2"};
    for (int i = 0; i < texts.size(); ++i) {
        if (!texts[i].isNull())
            dialog->findChild<QLineEdit*>(QString::fromLatin1(fields[i]))->setText(texts[i]);
    }
    dialog->findChild<QPushButton*>(ok ? u"ButtonOK"_qs : u"Button2"_qs)->click();
}

class TMainFormTest : public TempFiles {
protected:
    void SetUp() override {
        SettingsManager::SetDefaultFileName(File());
        // The looks the user leaves (collapsed groups) go to the test's own state folder.
        savedStateHome_ = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(PathOf(u"state"_qs)));
        // The program's timing, but a window closed before the first pass does not wait for it.
        PollThread::Timing timing;
        timing.closingEndsFirstWait = true;
        TMainForm::SetPollTiming(timing);
    }
    void TearDown() override {
        TMainForm::SetPollTiming({});
        SettingsManager::SetDefaultFileName({});
        qputenv("XDG_STATE_HOME", savedStateHome_);
    }

    QByteArray savedStateHome_;

    // The group headers shown, in reading order, as they read.
    static QStringList Headers(const TMainForm& form) {
        std::vector<const TGroupHeader*> shown;
        for (const TGroupHeader* header : form.FlowPanel()->HeaderWidgets())
            if (header->isVisibleTo(form.FlowPanel()))
                shown.push_back(header);
        std::sort(shown.begin(), shown.end(),
                  [](const TGroupHeader* one, const TGroupHeader* other) {
                      return one->y() < other->y();
                  });
        QStringList texts;
        for (const TGroupHeader* header : shown)
            texts.append(QString(header->Path().count(u'/') * 2, u' ') + header->Text() +
                         (header->Collapsed() ? u" +"_qs : QString()));
        return texts;
    }
    static TGroupHeader* HeaderOf(const TMainForm& form, const QString& path) {
        for (TGroupHeader* header : form.FlowPanel()->HeaderWidgets())
            if (header->isVisibleTo(form.FlowPanel()) && header->Path() == path)
                return header;
        return nullptr;
    }

    QString File() const { return PathOf(u"corvisto-manager.INI"_qs); }

    // Acts on the next modal dialog, from inside its own event loop.
    void OnNextModal(std::function<void(QWidget*)> act) { modals_.emplace_back(std::move(act)); }

    static QStringList CardNames(const TMainForm& form) {
        // What the dashboard shows, read off its widgets in reading order: every test here has
        // few enough sessions for all of them to be on screen.
        std::vector<const TfrmCard*> shown;
        for (const TfrmCard* card : form.FlowPanel()->Widgets())
            if (card->Card() && card->isVisibleTo(form.FlowPanel()))
                shown.push_back(card);
        std::sort(shown.begin(), shown.end(), [](const TfrmCard* one, const TfrmCard* other) {
            return std::pair(one->y(), one->x()) < std::pair(other->y(), other->x());
        });
        QStringList names;
        for (const TfrmCard* card : shown)
            names.append(card->Card()->Name());
        return names;
    }

    std::list<ModalWatcher> modals_;

    void AnswerPrompts(QStringList entries, int& told);

    // Each session gets a loopback address of its own, 127.0.0.N for the N-th name, so that
    // the poll thread's probes stay on this machine.
    void WriteSessions(const QStringList& names, const QString& password) {
        SettingsManager settings(File());
        for (qsizetype index = 0; index < names.size(); ++index) {
            settings.Session() = SessionRecord{};
            settings.Session().host = SessionAddress(index);
            settings.WriteSession(names[index], password);
        }
    }

    static QString SessionAddress(qsizetype index) {
        return QStringLiteral("127.0.0.%1").arg(index + 1);
    }
};

TEST_F(TMainFormTest, ANewInstallationShowsTheTileAloneInWindows10) {
    TMainForm form;
    EXPECT_FALSE(form.StartupRefused());
    EXPECT_EQ(form.windowTitle(), u"Corvisto  Manager"_qs);
    EXPECT_EQ(VisualStyles::Active(), u"Windows10"_qs);
    EXPECT_EQ(form.findChild<QComboBox*>(u"VCLStylesCB"_qs)->currentText(), u"Windows10"_qs);
    EXPECT_TRUE(CardNames(form).isEmpty());
    EXPECT_FALSE(form.findChild<TSplitView*>(u"SplitView"_qs)->IsOpened());
    EXPECT_FALSE(QFile::exists(File())) << "starting must not write";
}

TEST_F(TMainFormTest, EverySessionButTheReservedSectionsBecomesACardInFileOrder) {
    WriteBytes(File(), "[zeta]\nhost=z\n[theme]\ntheme=Glossy\n[CorvistoViewer]\ne=CorvistoChk\n"
                       "[Theme]\nhost=t\n[corvistoviewer]\nhost=c\n[alpha]\nhost=a\n");
    TMainForm form;
    EXPECT_EQ(CardNames(form),
              (QStringList{u"zeta"_qs, u"Theme"_qs, u"corvistoviewer"_qs, u"alpha"_qs}));
    EXPECT_EQ(VisualStyles::Active(), u"Glossy"_qs);
}

TEST_F(TMainFormTest, AnUnknownStoredStyleFallsBackToWindows10) {
    WriteBytes(File(), "[theme]\ntheme=No Such Style\n");
    testing::internal::CaptureStderr();
    TMainForm form;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(form.StartupRefused());
    EXPECT_EQ(VisualStyles::Active(), u"Windows10"_qs);
    EXPECT_NE(said.find("No Such Style"), std::string::npos) << said;
}

// Answers the start-up prompt with each entry in turn (a null entry cancels), expecting "Incorrect
// password" between two prompts; counts the messages in told.
void TMainFormTest::AnswerPrompts(QStringList entries, int& told) {
    const QString entry = entries.takeFirst();
    OnNextModal([this, entry, entries, &told](QWidget* modal) {
        AnswerPasswordDialog(modal, {{}, entry}, !entry.isNull());
        if (entries.isEmpty())
            return;
        OnNextModal([this, entries, &told](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr) << "expected a message before the next prompt";
            told += message->text() == u"Incorrect password"_qs ? 1 : 0;
            message->accept();
            AnswerPrompts(entries, told);
        });
    });
}

TEST_F(TMainFormTest, AProtectedFileOpensOnlyWithItsPassword) {
    WriteSessions({u"b"_qs, u"a"_qs}, u"Secret"_qs);
    const QByteArray before = ReadBytes(File());
    struct Row {
        const char* why;
        QStringList entries;
        bool refused;
    };
    const Row rows[] = {
        {"right password", {u"Secret"_qs}, false},
        {"wrong letter case, then the right one", {u"secret"_qs, u"Secret"_qs}, false},
        {"empty entry, then cancelled", {u""_qs, QString()}, true},
        {"cancelled", {QString()}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        int told = 0;
        AnswerPrompts(row.entries, told);
        TMainForm form;
        EXPECT_EQ(form.StartupRefused(), row.refused);
        EXPECT_EQ(told, row.entries.size() - 1) << "each wrong entry is told, then asked again";
        if (!row.refused) {
            EXPECT_EQ(CardNames(form), (QStringList{u"b"_qs, u"a"_qs}));
            EXPECT_EQ(form.MasterPassword(), u"Secret"_qs);
        }
        EXPECT_EQ(ReadBytes(File()), before);
    }
}

// The test run has no session bus (DBUS_SESSION_BUS_ADDRESS=disabled:), as a desktop without any
// Secret Service: the prompt and the side menu stay as they were.
TEST_F(TMainFormTest, WithoutASecretServiceNothingOfTheKeyringShows) {
    ASSERT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith(u"disabled:"_qs));
    WriteSessions({u"a"_qs}, u"Secret"_qs);
    bool tickShown = true;
    OnNextModal([&](QWidget* modal) {
        tickShown = modal->findChild<QWidget*>(u"chkRemember"_qs)->isVisible();
        AnswerPasswordDialog(modal, {{}, u"Secret"_qs}, true);
    });
    TMainForm form;
    ASSERT_FALSE(form.StartupRefused());
    EXPECT_FALSE(tickShown);
    EXPECT_EQ(CardNames(form), QStringList{u"a"_qs});
    EXPECT_TRUE(form.findChild<QPushButton*>(u"btnForget"_qs)->isHidden());
}

TEST_F(TMainFormTest, TheStyleListShowsTheLongestNameWholeInEveryStyle) {
    TMainForm form;
    form.resize(900, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* menu = form.findChild<TSplitView*>(u"SplitView"_qs);
    auto* styles = form.findChild<QComboBox*>(u"VCLStylesCB"_qs);
    for (const QString& style : VisualStyles::Names()) {
        SCOPED_TRACE(style.toStdString());
        styles->setCurrentText(style);
        // The new style's sizes reach the layouts as posted events, before the user opens the
        // menu again.
        QCoreApplication::sendPostedEvents();
        menu->Close();
        menu->Open();
        ASSERT_TRUE(WaitUntil(
            [&] { return menu->minimumWidth() > 0 && menu->width() == menu->minimumWidth(); }));
        QStyleOptionComboBox option;
        option.initFrom(styles);
        const QRect field = styles->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                            QStyle::SC_ComboBoxEditField, styles);
        const QRect inMenu(styles->mapTo(menu, field.topLeft()), field.size());
        EXPECT_TRUE(menu->rect().contains(inMenu)) << "the whole field is in the open menu";
        for (int i = 0; i < styles->count(); ++i)
            EXPECT_LE(styles->fontMetrics().horizontalAdvance(styles->itemText(i)), field.width())
                << styles->itemText(i).toStdString();
    }
}

// The system style has no sheet to colour the program's own panels, so the window does.
TEST_F(TMainFormTest, UnderTheSystemStyleTheTitleReadsAndTheTileHasABorder) {
    // Stored, so that start-up applies it over the first style that main gives the program.
    SettingsManager(File()).WriteTheme(u"Windows"_qs);
    TMainForm form;
    form.resize(900, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.findChild<TSplitView*>(u"SplitView"_qs)->Open();
    auto expectReadable = [&] {
        ASSERT_EQ(VisualStyles::Active(), u"Windows"_qs);
        const QImage header = form.findChild<QWidget*>(u"pnlToolbar"_qs)->grab().toImage();
        EXPECT_LT(qGray(header.pixel(2, 2)), 128) << "white title on a dark header";
        auto* titleBar = form.findChild<QWidget*>(u"TitleBarPanel1"_qs);
        const QImage bar = titleBar->grab().toImage();
        auto* close = form.findChild<QWidget*>(u"btnClose"_qs);
        const QPoint besideButtons = close->mapTo(titleBar, QPoint(-60, 2));
        EXPECT_EQ(bar.pixel(besideButtons), bar.pixel(close->mapTo(titleBar, QPoint(2, 2))))
            << "the caption buttons sit on the title bar's own colour";
        const QImage face = form.findChild<QWidget*>(u"AddSession"_qs)->grab().toImage();
        EXPECT_NE(face.pixel(0, face.height() / 2), face.pixel(8, face.height() / 2))
            << "the tile has a border";
    };
    {
        SCOPED_TRACE("at start-up");
        expectReadable();
    }
    // From a compiled-in style, whose sheet going away takes colours with it.
    auto* styles = form.findChild<QComboBox*>(u"VCLStylesCB"_qs);
    styles->setCurrentText(u"Windows10 SlateGray"_qs);
    styles->setCurrentText(u"Windows"_qs);
    SCOPED_TRACE("chosen from the list");
    expectReadable();
}

TEST_F(TMainFormTest, TheSideMenuClosesWhenTheWindowGetsNarrow) {
    TMainForm form;
    form.show();
    auto* menu = form.findChild<TSplitView*>(u"SplitView"_qs);
    for (const auto& [width, staysOpen] : {std::pair{641, true}, std::pair{640, false}}) {
        SCOPED_TRACE(width);
        form.resize(900, 600);
        menu->Open();
        form.resize(width, 600);
        EXPECT_TRUE(WaitUntil([&] { return form.frameGeometry().width() == width; }));
        EXPECT_EQ(menu->IsOpened(), staysOpen);
    }
    form.findChild<QToolButton*>(u"HamburgerMenu"_qs)->click();
    EXPECT_TRUE(menu->IsOpened()) << "a narrow window still opens the menu on request";
}

// Walks the whole Tab order from the dashboard's filter back to where it began, with the side menu
// closed and open: every stop is a control the user can see, and the side menu's controls are
// stops exactly while it is open.
TEST_F(TMainFormTest, TabFromTheDashboardReachesOnlyControlsThatShow) {
    {
        SettingsManager settings(File());
        for (const QString& name : {u"a"_qs, u"b"_qs}) {
            settings.Session() = SessionRecord{};
            settings.Session().host = u"127.0.0.1:5999"_qs;
            settings.WriteSession(name, {});
        }
    }
    TMainForm form;
    form.resize(1000, 700);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* menu = form.findChild<TSplitView*>(u"SplitView"_qs);
    auto* styles = form.findChild<QComboBox*>(u"VCLStylesCB"_qs);
    auto* filter = form.findChild<QLineEdit*>(u"edtFilter"_qs);
    for (const bool open : {false, true, false}) {
        SCOPED_TRACE(open ? "side menu open" : "side menu closed");
        open ? menu->Open() : menu->Close();
        ASSERT_TRUE(WaitUntil([&] { return (menu->width() > 0) == open; }));
        QTest::qWait(300);
        filter->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == filter; }));
        QStringList order;
        bool stylesReached = false;
        for (int step = 0; step < 100; ++step) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            const QString name = focused->objectName().isEmpty()
                                     ? QString::fromLatin1(focused->metaObject()->className())
                                     : focused->objectName();
            order.append(name);
            EXPECT_TRUE(focused->isVisible()) << name.toStdString();
            EXPECT_FALSE(focused->visibleRegion().isEmpty())
                << name.toStdString() << " takes the keys where nothing of it shows";
            stylesReached = stylesReached || focused == styles;
            QTest::keyClick(focused, Qt::Key_Tab);
            if (QApplication::focusWidget() == filter)
                break;
        }
        EXPECT_EQ(QApplication::focusWidget(), filter)
            << "the order comes round: " << order.join(u", "_qs).toStdString();
        EXPECT_EQ(stylesReached, open) << order.join(u", "_qs).toStdString();
        EXPECT_GE(order.count(u"TfrmCard"_qs), 2) << "both cards are stops";
    }
}

TEST_F(TMainFormTest, GroupsStandInFileOrderUnderHeadersThatCountCollapseAndAreRemembered) {
    const std::pair<const char16_t*, const char16_t*> sessions[] = {
        {u"a", u""}, {u"b", u"Berlin/Floor 2"}, {u"c", u"Paris"}, {u"d", u"Berlin"},
        {u"e", u""}, {u"f", u"Berlin/Floor 2"}};
    {
        SettingsManager settings(File());
        int n = 1;
        for (const auto& [name, group] : sessions) {
            settings.Session() = SessionRecord{};
            settings.Session().host = QStringLiteral("127.0.0.%1").arg(n++);
            settings.Session().group = QString::fromUtf16(group);
            settings.WriteSession(QString::fromUtf16(name), {});
        }
    }
    const QByteArray stored = ReadBytes(File());
    {
        TMainForm form;
        form.resize(1126, 900);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(CardNames(form),
                  (QStringList{u"a"_qs, u"e"_qs, u"d"_qs, u"b"_qs, u"f"_qs, u"c"_qs}))
            << "the ungrouped first, then each group where its first session stands, its own "
               "sessions before its subgroups";
        EXPECT_EQ(Headers(form),
                  (QStringList{u"Berlin (3)"_qs, u"  Floor 2 (2)"_qs, u"Paris (1)"_qs}));
        const TGroupHeader* berlin = HeaderOf(form, u"Berlin"_qs);
        ASSERT_NE(berlin, nullptr);
        EXPECT_EQ(berlin->width(), form.FlowPanel()->width() - 50) << "a row of its own";

        // The filter matches the group too, and counts what it keeps.
        auto* filter = form.findChild<QLineEdit*>(u"edtFilter"_qs);
        filter->setText(u"floor"_qs);
        EXPECT_EQ(CardNames(form), (QStringList{u"b"_qs, u"f"_qs}));
        EXPECT_EQ(Headers(form), (QStringList{u"Berlin (2)"_qs, u"  Floor 2 (2)"_qs}));
        EXPECT_EQ(form.findChild<QLabel*>(u"lblFilterCount"_qs)->text(), u"2 of 6"_qs);
        filter->clear();

        // The keyboard walks the headers with the cards, in the order they stand.
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        HeaderOf(form, u"Berlin"_qs)->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), HeaderOf(form, u"Berlin"_qs));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* focused = qobject_cast<TfrmCard*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->Card()->Name(), u"d"_qs);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), HeaderOf(form, u"Berlin"_qs));

        QTest::mouseClick(HeaderOf(form, u"Berlin"_qs), Qt::LeftButton);
        EXPECT_EQ(CardNames(form), (QStringList{u"a"_qs, u"e"_qs, u"c"_qs}));
        EXPECT_EQ(Headers(form), (QStringList{u"Berlin (3) +"_qs, u"Paris (1)"_qs}))
            << "a collapsed group counts what it hides";
        QTest::keyClick(HeaderOf(form, u"Paris"_qs), Qt::Key_Left);
        EXPECT_EQ(CardNames(form), (QStringList{u"a"_qs, u"e"_qs}));
    }
    EXPECT_EQ(ReadBytes(File()), stored) << "a look is not written to the settings file";
    TMainForm again;
    again.resize(1126, 900);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(Headers(again), (QStringList{u"Berlin (3) +"_qs, u"Paris (1) +"_qs}))
        << "remembered for the user";
    QTest::keyClick(HeaderOf(again, u"Berlin"_qs), Qt::Key_Return);
    EXPECT_EQ(Headers(again),
              (QStringList{u"Berlin (3)"_qs, u"  Floor 2 (2)"_qs, u"Paris (1) +"_qs}));
    EXPECT_EQ(CardNames(again), (QStringList{u"a"_qs, u"e"_qs, u"d"_qs, u"b"_qs, u"f"_qs}));
}

// An edit that moves a session to another group moves its card there at once.
TEST_F(TMainFormTest, ASessionSavedInAnotherGroupMovesThere) {
    WriteSessions({u"a"_qs, u"b"_qs}, {});
    TMainForm form;
    form.show();
    OnNextModal([](QWidget* modal) {
        modal->findChild<QLineEdit*>(u"CustomName"_qs)->setText(u"c"_qs);
        modal->findChild<QLineEdit*>(u"Group"_qs)->setText(u" Lab / Rack 1 "_qs);
        modal->findChild<QLineEdit*>(u"HostPort"_qs)->setText(u"127.0.0.3"_qs);
        modal->findChild<QPushButton*>(u"Save"_qs)->click();
    });
    QTest::mouseClick(form.findChild<QWidget*>(u"Label1"_qs), Qt::LeftButton);
    EXPECT_EQ(Headers(form), (QStringList{u"Lab (1)"_qs, u"  Rack 1 (1)"_qs}));
    EXPECT_EQ(CardNames(form), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
    // Edited into the group of another: it stands there.
    OnNextModal([](QWidget* modal) {
        modal->findChild<QLineEdit*>(u"Group"_qs)->setText(u"Lab/Rack 1"_qs);
        modal->findChild<QPushButton*>(u"Save"_qs)->click();
    });
    CardList::Instance().Get(u"a"_qs)->imgSettingsClick();
    EXPECT_EQ(CardNames(form), (QStringList{u"b"_qs, u"a"_qs, u"c"_qs}))
        << "in the group in file order";
    EXPECT_EQ(Headers(form), (QStringList{u"Lab (2)"_qs, u"  Rack 1 (2)"_qs}));
}

// WCAG 2 contrast ratio of two opaque colours.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How the colour that the focus adds to a picture most often stands against what it covers: the
// median of its contrast with the same pixels without the focus (a ring lying over a card's thin
// border, or over a gradient, covers more than one colour).
double FocusContrast(const QImage& without, const QImage& with) {
    QHash<QRgb, int> added;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                ++added[with.pixel(x, y)];
    if (added.isEmpty())
        return 1.0;
    const QRgb ring =
        std::max_element(added.keyValueBegin(), added.keyValueEnd(),
                         [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    std::vector<double> contrasts;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) == ring && without.pixel(x, y) != ring)
                contrasts.push_back(Contrast(QColor(ring), QColor(without.pixel(x, y))));
    std::nth_element(contrasts.begin(), contrasts.begin() + contrasts.size() / 2, contrasts.end());
    return contrasts[contrasts.size() / 2];
}

// The focus on a card, and on each of its icons, stands out from the card at least 3:1 (what WCAG
// asks of a focus indicator) in every style.
TEST_F(TMainFormTest, TheFocusOfACardAndOfItsIconsShowsInEveryStyle) {
    for (const QString& style : VisualStyles::Names()) {
        SCOPED_TRACE(style.toStdString());
        {
            SettingsManager settings(File());
            settings.WriteTheme(style);
            settings.Session() = SessionRecord{};
            settings.Session().host = u"127.0.0.1:5999"_qs;
            settings.WriteSession(u"Office"_qs, {});
        }
        TMainForm form;
        form.resize(1000, 700);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        auto* card = form.findChild<TfrmCard*>();
        ASSERT_NE(card, nullptr);
        auto* other = form.findChild<QLineEdit*>(u"edtFilter"_qs);
        other->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }));
        const QImage without = card->grab().toImage();
        card->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return card->hasFocus(); }));
        // The card, then each of its icons.
        for (int stop = 0; stop < 3; ++stop) {
            SCOPED_TRACE(stop);
            const QImage with = card->grab().toImage();
            EXPECT_GE(FocusContrast(without, with), 3.0);
            QTest::keyClick(card, Qt::Key_Tab);
        }
    }
}

TEST_F(TMainFormTest, ChoosingAStyleAppliesAndStoresItUnlessASessionIsOpen) {
    {
        TMainForm form;
        auto* styles = form.findChild<QComboBox*>(u"VCLStylesCB"_qs);
        styles->setCurrentText(u"Glossy"_qs);
        EXPECT_EQ(VisualStyles::Active(), u"Glossy"_qs);
        EXPECT_EQ(SettingsManager(File()).ReadTheme(), u"Glossy"_qs);

        TabSheetList::Instance().Add(u"open session"_qs, nullptr);
        const QByteArray before = ReadBytes(File());
        form.show();
        styles->setFocus();
        QTest::keyClick(styles, Qt::Key_Down);
        EXPECT_NE(styles->currentText(), u"Glossy"_qs) << "the list shows the choice";
        EXPECT_EQ(VisualStyles::Active(), u"Glossy"_qs);
        EXPECT_EQ(ReadBytes(File()), before);

        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(styles, &enter);
        EXPECT_FALSE(styles->isEnabled());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(styles, &leave);
        EXPECT_TRUE(styles->isEnabled());
        TabSheetList::Instance().Remove(u"open session"_qs);
    }
    VisualStyles::Apply(u"Windows"_qs);
    TMainForm next;
    EXPECT_EQ(VisualStyles::Active(), u"Glossy"_qs);
}

TEST_F(TMainFormTest, SettingAndChangingTheMasterPasswordReenciphersTheFile) {
    WriteSessions({u"one"_qs, u"two"_qs}, {});
    {
        TMainForm form;
        OnNextModal([](QWidget* modal) {
            AnswerPasswordDialog(modal, {{}, u"A"_qs, u"A"_qs}, true);
        });
        form.findChild<QPushButton*>(u"btnPasword"_qs)->click();
        EXPECT_EQ(form.MasterPassword(), u"A"_qs);
        EXPECT_TRUE(SettingsManager(File()).CheckPassword(u"A"_qs));

        const QByteArray before = ReadBytes(File());
        bool told = false;
        OnNextModal([&](QWidget* modal) {
            AnswerPasswordDialog(modal, {u"wrong"_qs, u"B"_qs, u"B"_qs}, true);
            OnNextModal([&](QWidget* box) {
                auto* message = qobject_cast<QMessageBox*>(box);
                ASSERT_NE(message, nullptr);
                told = message->text() == u"Incorrect password"_qs;
                message->accept();
            });
        });
        form.findChild<QPushButton*>(u"btnPasword"_qs)->click();
        EXPECT_TRUE(told);
        EXPECT_EQ(ReadBytes(File()), before);
        EXPECT_EQ(form.MasterPassword(), u"A"_qs);

        OnNextModal([](QWidget* modal) {
            AnswerPasswordDialog(modal, {u"A"_qs, u"B"_qs, u"B"_qs}, true);
        });
        form.findChild<QPushButton*>(u"btnPasword"_qs)->click();
        EXPECT_EQ(form.MasterPassword(), u"B"_qs);
    }
    OnNextModal([](QWidget* modal) { AnswerPasswordDialog(modal, {{}, u"B"_qs}, true); });
    TMainForm next;
    EXPECT_FALSE(next.StartupRefused());
    EXPECT_EQ(CardNames(next), (QStringList{u"one"_qs, u"two"_qs}));
}

// Enciphering passes every text through Windows-1252: "Łukasz" would come back as "?ukasz".
TEST_F(TMainFormTest, AFirstPasswordOverTextsItWouldLoseNamesTheSessionsAndChangesNothing) {
    WriteSessions({u"plain"_qs}, {});
    {
        SettingsManager settings(File());
        settings.Session() = SessionRecord{};
        settings.Session().user = u"Łukasz"_qs;
        settings.WriteSession(u"Kraków"_qs, {});
    }
    const QByteArray before = ReadBytes(File());
    TMainForm form;
    QString shown;
    OnNextModal([&](QWidget* modal) {
        AnswerPasswordDialog(modal, {{}, u"A"_qs, u"A"_qs}, true);
        OnNextModal([&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            shown = message->text();
            message->accept();
        });
    });
    form.findChild<QPushButton*>(u"btnPasword"_qs)->click();
    EXPECT_TRUE(shown.contains(u"Kraków"_qs)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"plain"_qs)) << shown.toStdString();
    EXPECT_EQ(form.MasterPassword(), QString());
    EXPECT_EQ(ReadBytes(File()), before);
}

TEST_F(TMainFormTest, ProtectionIsRemovedOnlyWithTheOldPasswordAndAfterAWarning) {
    struct Row {
        const char* why;
        QString old;
        bool confirmed;
        bool removed;
    };
    const Row rows[] = {
        {"the old password and the warning accepted", u"A"_qs, true, true},
        {"the warning declined", u"A"_qs, false, false},
        {"a wrong old password", u"a"_qs, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        QFile::remove(File());
        WriteSessions({u"one"_qs, u"two"_qs}, u"A"_qs);
        const QByteArray before = ReadBytes(File());
        OnNextModal([](QWidget* modal) { AnswerPasswordDialog(modal, {{}, u"A"_qs}, true); });
        TMainForm form;
        ASSERT_EQ(form.MasterPassword(), u"A"_qs);

        QString told;
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<TPasswordDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>(u"EditOldPass"_qs)->setText(row.old);
            dialog->findChild<QPushButton*>(u"ButtonRemove"_qs)->click();
            OnNextModal([&](QWidget* box) {
                auto* message = qobject_cast<QMessageBox*>(box);
                ASSERT_NE(message, nullptr);
                told = message->text();
                QAbstractButton* answer = message->defaultButton();
                for (QAbstractButton* button : message->buttons()) {
                    if (row.confirmed && button->text() == u"Remove protection"_qs)
                        answer = button;
                }
                answer->click();
            });
        });
        form.findChild<QPushButton*>(u"btnPasword"_qs)->click();

        const bool wrongOld = row.old != u"A"_qs;
        EXPECT_EQ(told == u"Incorrect password"_qs, wrongOld) << told.toStdString();
        EXPECT_EQ(told.contains(u"readable"_qs), !wrongOld) << "the warning names the risk";
        SettingsManager settings(File());
        EXPECT_EQ(settings.IsProtected(), !row.removed);
        EXPECT_EQ(form.MasterPassword(), row.removed ? QString() : u"A"_qs);
        if (row.removed) {
            ASSERT_TRUE(settings.ReadSession(u"two"_qs, {}));
            EXPECT_EQ(settings.Session().host, SessionAddress(1));
        } else {
            EXPECT_EQ(ReadBytes(File()), before);
        }
    }
}

TEST_F(TMainFormTest, CardsOpenTheirSessionAndRemoveTheirSection) {
    WriteSessions({u"first"_qs, u"second"_qs}, {});
    SettingsManager(File()).WriteTheme(u"Glossy"_qs);
    TMainForm form;
    form.show();
    QSignalSpy opened(&form, &TMainForm::SessionOpenRequested);
    ASSERT_NE(CardList::Instance().Get(u"second"_qs), nullptr);
    TfrmCard* second = CardList::Instance().Get(u"second"_qs)->Widget();
    ASSERT_NE(second, nullptr) << "on screen";
    // On the card's name.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(100, 30));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), u"second"_qs);

    OnNextModal([](QWidget* modal) {
        auto* question = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(question, nullptr);
        for (QAbstractButton* button : question->buttons())
            if (button->text().remove(u'&') == u"Remove"_qs)
                button->click();
    });
    // On the trash icon in the card's top right corner.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(263, 19));
    EXPECT_TRUE(WaitUntil([] { return !CardList::Instance().Exists(u"second"_qs); }));
    EXPECT_EQ(CardNames(form), QStringList{u"first"_qs});
    QStringList sections;
    SettingsManager(File()).ListSections(sections);
    EXPECT_EQ(sections, (QStringList{u"CorvistoViewer"_qs, u"first"_qs, u"theme"_qs}));
}

TEST_F(TMainFormTest, TabWalksTheTileThenEveryCardInFileOrderScrollingEachIntoView) {
    QStringList names;
    for (int i = 0; i < 30; ++i)
        names.append(QStringLiteral("Session %1").arg(i));
    WriteSessions(names, {});
    TMainForm form;
    form.resize(1126, 637);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* scroll = form.findChild<QAbstractScrollArea*>(u"ScrollBox1"_qs);
    ASSERT_NE(scroll, nullptr);
    const auto inView = [&](const QWidget* card) {
        return QRect(-form.FlowPanel()->pos(), scroll->viewport()->size())
            .contains(card->geometry());
    };
    form.findChild<QWidget*>(u"AddSession"_qs)->setFocus(Qt::TabFocusReason);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* card = qobject_cast<TfrmCard*>(QApplication::focusWidget());
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->Card()->Name(), name);
        EXPECT_TRUE(inView(card));
        QTest::keyClick(card, Qt::Key_Tab);
        EXPECT_EQ(card->accessibleName(), u"Remove card"_qs);
        QTest::keyClick(card, Qt::Key_Tab);
        EXPECT_EQ(card->accessibleName(), u"Settings"_qs);
    }
    EXPECT_LE(form.FlowPanel()->Widgets().size(), 16) << "a screenful of card widgets";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(form.FlowPanel()->isAncestorOf(after)) << "on past the dashboard";
}

TEST_F(TMainFormTest, TheFilterShowsMatchingCardsLiveAndSaysHowMany) {
    WriteSessions({u"Office"_qs, u"Till 1"_qs, u"Till 2"_qs, u"Back office"_qs}, {});
    TMainForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* filter = form.findChild<QLineEdit*>(u"edtFilter"_qs);
    auto* count = form.findChild<QLabel*>(u"lblFilterCount"_qs);
    ASSERT_TRUE(filter && count);
    EXPECT_EQ(filter->placeholderText(), u"Filter"_qs);
    EXPECT_FALSE(count->isVisibleTo(&form));
    QWidget* tile = form.findChild<QWidget*>(u"AddSessionHolder"_qs);

    QTest::keySequence(&form, QKeySequence::Find);
    EXPECT_TRUE(filter->hasFocus()) << "Ctrl+F";
    QTest::keyClicks(filter, u"OFF"_qs);
    EXPECT_EQ(CardNames(form), (QStringList{u"Office"_qs, u"Back office"_qs})) << "in file order";
    EXPECT_TRUE(count->isVisibleTo(&form));
    EXPECT_EQ(count->text(), u"2 of 4"_qs);
    EXPECT_EQ(form.FlowPanel()->Rows().Rows().first().kind, CardRows::Kind::Tile);
    EXPECT_EQ(tile->geometry().topLeft(), QPoint(25, 0)) << "in the first place";
    EXPECT_FALSE(tile->isHidden()) << "the tile stays first";

    // By address: Till 2 is the third session, at 127.0.0.3.
    filter->setText(u"127.0.0.3"_qs);
    EXPECT_EQ(CardNames(form), QStringList{u"Till 2"_qs});
    EXPECT_EQ(count->text(), u"1 of 4"_qs);

    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(CardNames(form),
              (QStringList{u"Office"_qs, u"Till 1"_qs, u"Till 2"_qs, u"Back office"_qs}));
    EXPECT_FALSE(count->isVisibleTo(&form)) << "nothing to say when all match";
    SettingsManager settings(File());
    QStringList sections;
    settings.ListSections(sections);
    EXPECT_EQ(sections.size(), 5) << "nothing of the filter is stored";
}

TEST_F(TMainFormTest, TheTileCreatesASessionAndItsCard) {
    WriteSessions({u"first"_qs}, {});
    TMainForm form;
    form.show();
    OnNextModal([=](QWidget* modal) {
        modal->findChild<QLineEdit*>(u"CustomName"_qs)->setText(u"second"_qs);
        modal->findChild<QLineEdit*>(u"HostPort"_qs)->setText(u"127.0.0.2:5901"_qs);
        modal->findChild<QPushButton*>(u"Save"_qs)->click();
    });
    QTest::mouseClick(form.findChild<QWidget*>(u"Label1"_qs), Qt::LeftButton);
    EXPECT_EQ(CardNames(form), (QStringList{u"first"_qs, u"second"_qs}));
    EXPECT_EQ(CardList::Instance().Get(u"second"_qs)->HostAddress(), u"127.0.0.2:5901"_qs);
}

// A new session named like a stored one used to overwrite it without a word, the old password
// lost and the card still showing the old address.
TEST_F(TMainFormTest, ANewSessionNamedLikeAnotherReplacesItOnlyWhenTheUserSaysSo) {
    {
        SettingsManager settings(File());
        settings.Session().host = u"127.0.0.1:5964"_qs;
        settings.Session().password = u"old secret"_qs;
        settings.WriteSession(u"Office"_qs, {});
    }
    TMainForm form;
    form.show();
    const auto stored = [&] {
        SettingsManager settings(File());
        EXPECT_TRUE(settings.ReadSession(u"Office"_qs, {}));
        return settings.Session();
    };
    OnNextModal([&](QWidget* editor) {
        auto* host = editor->findChild<QLineEdit*>(u"HostPort"_qs);
        auto* password = editor->findChild<QLineEdit*>(u"Password"_qs);
        editor->findChild<QLineEdit*>(u"CustomName"_qs)->setText(u"Office"_qs);
        host->setText(u"127.0.0.1:5962"_qs);
        password->setText(u"new secret"_qs);
        const auto answer = [&](bool replace) {
            ModalWatcher watcher([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr) << "expected the question";
                EXPECT_TRUE(box->text().contains(u"\"Office\""_qs)) << box->text().toStdString();
                QAbstractButton* cancel = box->button(QMessageBox::Cancel);
                ASSERT_NE(cancel, nullptr);
                EXPECT_EQ(box->defaultButton(), cancel) << "Cancel is the default";
                QAbstractButton* replaceButton = nullptr;
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == u"Replace"_qs)
                        replaceButton = button;
                ASSERT_NE(replaceButton, nullptr) << "no \"Replace\" button";
                (replace ? replaceButton : cancel)->click();
            });
            editor->findChild<QPushButton*>(u"Save"_qs)->click();
            EXPECT_TRUE(watcher.Fired()) << "the editor did not ask";
        };
        answer(false);
        EXPECT_TRUE(editor->isVisible()) << "Cancel goes back to the editor";
        EXPECT_EQ(host->text(), u"127.0.0.1:5962"_qs);
        EXPECT_EQ(password->text(), u"new secret"_qs);
        EXPECT_EQ(stored().password, u"old secret"_qs) << "nothing written";
        answer(true);
        EXPECT_FALSE(editor->isVisible());
    });
    QTest::mouseClick(form.findChild<QWidget*>(u"Label1"_qs), Qt::LeftButton);
    EXPECT_EQ(CardNames(form), QStringList{u"Office"_qs}) << "still one card";
    EXPECT_EQ(stored().host, u"127.0.0.1:5962"_qs);
    EXPECT_EQ(stored().password, u"new secret"_qs);
    SessionCard* card = CardList::Instance().Get(u"Office"_qs);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->HostAddress(), u"127.0.0.1:5962"_qs)
        << "the card shows the new session at once";
    EXPECT_EQ(card->Face().Address(), u"127.0.0.1:5962"_qs);
}

// What the import dialog shows in a column, row by row.
QStringList Column(QWidget* dialog, int column) {
    auto* table = dialog->findChild<QTableWidget*>(u"tblSessions"_qs);
    QStringList texts;
    for (int row = 0; table && row < table->rowCount(); ++row)
        texts.append(table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

TEST_F(TMainFormTest, AnImportShowsWhatItFoundAndWritesTheChosenSessionsAndCards) {
    WriteSessions({u"Office"_qs, u"Kept"_qs}, {});
    WriteBytes(PathOf(u"sessions.csv"_qs), "name,host,port,group,password\n"
                                           "Office,127.0.0.9,5909,Berlin/Floor 2,new secret\n"
                                           "Lager,127.0.0.8,,Berlin,\n"
                                           "Kept,127.0.0.7,,,\n"
                                           ",,,,\n");
    WriteBytes(PathOf(u"Till.vnc"_qs), "[connection]\nhost=127.0.0.6\nport=5906\n");
    TMainForm form;
    form.show();
    QString report;
    QString summary;
    OnNextModal([&](QWidget* dialog) {
        ASSERT_STREQ(dialog->metaObject()->className(), "TImportDialog");
        EXPECT_EQ(Column(dialog, 1),
                  (QStringList{u"Office"_qs, u"Lager"_qs, u"Kept"_qs, u""_qs, u"Till"_qs}));
        EXPECT_EQ(Column(dialog, 3),
                  (QStringList{u"Berlin/Floor 2"_qs, u"Berlin"_qs, u""_qs, u""_qs, u""_qs}));
        auto* table = dialog->findChild<QTableWidget*>(u"tblSessions"_qs);
        auto* choice = qobject_cast<QComboBox*>(table->cellWidget(0, 4));
        ASSERT_NE(choice, nullptr) << "a choice for the taken name";
        EXPECT_EQ(choice->currentText(), u"Skip"_qs) << "nothing stored changes unasked";
        EXPECT_EQ(qobject_cast<QComboBox*>(table->cellWidget(1, 4)), nullptr) << "a free name";
        choice->setCurrentIndex(choice->findText(u"Replace"_qs));
        Q_EMIT choice->activated(choice->currentIndex());
        EXPECT_EQ(Column(dialog, 5), (QStringList{u"Office"_qs, u"Lager"_qs, u"skipped"_qs,
                                                  u"not imported"_qs, u"Till"_qs}));
        report = dialog->findChild<QPlainTextEdit*>(u"txtReport"_qs)->toPlainText();
        summary = dialog->findChild<QLabel*>(u"lblSummary"_qs)->text();
        dialog->findChild<QPushButton*>(u"btnImport"_qs)->click();
    });
    form.ImportFiles({PathOf(u"sessions.csv"_qs), PathOf(u"Till.vnc"_qs)});
    EXPECT_TRUE(
        report.contains(u"sessions.csv, row 5: (no name): not imported: it names no host"_qs))
        << report.toStdString();
    EXPECT_EQ(summary, u"Sessions found: 5. To be imported: 3."_qs);

    // The sessions without a group first, then the groups, each where its first session stands.
    EXPECT_EQ(CardNames(form), (QStringList{u"Kept"_qs, u"Till"_qs, u"Lager"_qs, u"Office"_qs}));
    EXPECT_EQ(CardList::Instance().Get(u"Office"_qs)->HostAddress(), u"127.0.0.9:5909"_qs)
        << "the replaced session's card shows the new one";
    EXPECT_EQ(CardList::Instance().Get(u"Kept"_qs)->HostAddress(), SessionAddress(1));
    SettingsManager settings(File());
    ASSERT_TRUE(settings.ReadSession(u"Office"_qs, {}));
    EXPECT_EQ(settings.Session().password, u"new secret"_qs);
    EXPECT_EQ(settings.Session().group, u"Berlin/Floor 2"_qs);
    ASSERT_TRUE(settings.ReadSession(u"Till"_qs, {}));
    EXPECT_EQ(settings.Session().host, u"127.0.0.6:5906"_qs);
}

TEST_F(TMainFormTest, FilesDroppedOnTheDashboardAreImported) {
    WriteBytes(PathOf(u"Desk.vnc"_qs), "[Connection]\nHost=127.0.0.5:1\n");
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* dashboard = form.findChild<QWidget*>(u"DashboardTab"_qs);
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(PathOf(u"Desk.vnc"_qs))});
    const QPoint at = dashboard->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dashboard, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "files are welcome";
    QMimeData text;
    text.setText(u"not a file"_qs);
    QDragEnterEvent other(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dashboard, &other);
    EXPECT_FALSE(other.isAccepted()) << "text is not";

    bool shown = false;
    OnNextModal([&](QWidget* dialog) {
        shown = qstrcmp(dialog->metaObject()->className(), "TImportDialog") == 0;
        dialog->findChild<QPushButton*>(u"btnImport"_qs)->click();
    });
    QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dashboard, &drop);
    EXPECT_TRUE(WaitUntil([&] { return CardList::Instance().Get(u"Desk"_qs) != nullptr; }));
    EXPECT_TRUE(shown) << "the list of what was found comes first";
    EXPECT_EQ(CardList::Instance().Get(u"Desk"_qs)->HostAddress(), u"127.0.0.5:5901"_qs);
}

// The whole import is one write: when it cannot be made, no session of it is stored.
TEST_F(TMainFormTest, AnImportThatCannotBeWrittenStoresNothingAndSaysWhy) {
    WriteSessions({u"Office"_qs}, {});
    WriteBytes(PathOf(u"sessions.csv"_qs), "name,host\nA,127.0.0.2\nB,127.0.0.3\n");
    TMainForm form;
    form.show();
    const QByteArray before = ReadBytes(File());
    // Another writer holds the settings lock for longer than a write waits.
    SettingsLock held(IniFile::TargetPathOf(File()), std::chrono::seconds(1));
    QString error;
    OnNextModal([&](QWidget* dialog) {
        OnNextModal([&](QWidget* box) {
            error = qobject_cast<QMessageBox*>(box)->text();
            qobject_cast<QMessageBox*>(box)->done(0);
        });
        dialog->findChild<QPushButton*>(u"btnImport"_qs)->click();
    });
    form.ImportFiles({PathOf(u"sessions.csv"_qs)});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadBytes(File()), before);
    EXPECT_EQ(CardNames(form), QStringList{u"Office"_qs});
}

// The start-up prompt, the message between two prompts and the session editor, each as it shows
// under the stored style: their backgrounds are the style's window colour (a gradient near it in
// some styles) and their labels read on it.
TEST_F(TMainFormTest, DialogsFollowTheChosenStyle) {
    struct Row {
        const char* style;
        bool dark;
    };
    for (const Row& row :
         {Row{"Glossy", true}, Row{"Tablet Light", false}, Row{"Windows", false}}) {
        SCOPED_TRACE(row.style);
        WriteSessions({u"s"_qs}, u"pw"_qs);
        SettingsManager(File()).WriteTheme(QString::fromLatin1(row.style));
        std::vector<std::string> dialogs;
        const auto look = [&](QWidget* dialog) {
            dialogs.emplace_back(dialog->metaObject()->className());
            SCOPED_TRACE(dialogs.back());
            const QImage picture = dialog->grab().toImage();
            // Left of everything the dialog holds, half-way down.
            const QColor background = picture.pixelColor(3, picture.height() / 2);
            const QColor window = QApplication::palette().color(QPalette::Window);
            EXPECT_EQ(background.lightness() < 128, row.dark) << background.name().toStdString();
            for (const auto& [mine, theirs] : {std::pair{background.red(), window.red()},
                                               std::pair{background.green(), window.green()},
                                               std::pair{background.blue(), window.blue()}})
                EXPECT_NEAR(mine, theirs, 12)
                    << background.name().toStdString() << " for " << window.name().toStdString();
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->isVisible() && !label->text().isEmpty()) {
                    EXPECT_GE(Contrast(label->palette().color(label->foregroundRole()), background),
                              4.5)
                        << label->objectName().toStdString();
                }
            }
        };
        OnNextModal([&](QWidget* prompt) {
            look(prompt);
            AnswerPasswordDialog(prompt, {{}, u"wrong"_qs}, true);
            OnNextModal([&](QWidget* message) {
                look(message);
                qobject_cast<QMessageBox*>(message)->accept();
                OnNextModal([](QWidget* again) {
                    AnswerPasswordDialog(again, {{}, u"pw"_qs}, true);
                });
            });
        });
        TMainForm form;
        EXPECT_EQ(VisualStyles::Active(), QString::fromLatin1(row.style));
        form.show();
        OnNextModal([&](QWidget* editor) {
            look(editor);
            editor->findChild<QPushButton*>(u"BackButton"_qs)->click();
        });
        QTest::mouseClick(form.findChild<QWidget*>(u"Label1"_qs), Qt::LeftButton);
        EXPECT_EQ(dialogs,
                  (std::vector<std::string>{"TPasswordDialog", "QMessageBox", "TAddCard"}));
    }
}

// The poll thread's stop request is set for good when a main window goes, so these need a process
// of their own, as CTest gives every case.
class TMainFormPollTest : public TMainFormTest {
protected:
    void SetUp() override {
        if (CardList::Instance().IsStopRequested())
            GTEST_SKIP() << "an earlier main window of this process has stopped polling for good";
        TMainFormTest::SetUp();
    }

    static bool Shows(const SessionCard* card, CardFace::Reachability look) {
        return card->ShownReachability() == look;
    }
};

TEST_F(TMainFormPollTest, ACardShowsWhetherItsHostAnswers) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    auto responder =
        std::make_unique<AliveProcess>(std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_TRUE(responder->WaitUntilListening(std::chrono::seconds(5))) << responder->Errors();
    WriteBytes(File(), QStringLiteral("[server]\nhost=127.0.0.1:%1\n").arg(port).toUtf8());
    const PollThread::Timing timing{std::chrono::milliseconds(300), std::chrono::milliseconds(20),
                                    5};
    TMainForm::SetPollTiming(timing);

    QElapsedTimer started;
    started.start();
    TMainForm form;
    form.show();
    SessionCard* card = CardList::Instance().Get(u"server"_qs);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(Shows(card, CardFace::Reachability::Offline));
    EXPECT_TRUE(WaitUntil([&] { return Shows(card, CardFace::Reachability::Online); },
                          std::chrono::seconds(5)));
    EXPECT_GE(started.elapsed(), timing.firstWait.count()) << "the first pass waits";

    // The port is closed now, so the host refuses the probe: up, but nothing answers for VNC.
    responder.reset();
    EXPECT_TRUE(WaitUntil([&] { return Shows(card, CardFace::Reachability::HostUp); },
                          std::chrono::seconds(10)));
}

// A new card used to show no answer until the next pass, up to 15 s later.
TEST_F(TMainFormPollTest, ANewCardShowsItsHostsStateWithoutWaitingForTheNextPass) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    AliveProcess responder({"--port", std::to_string(port)});
    ASSERT_TRUE(responder.WaitUntilListening(std::chrono::seconds(5))) << responder.Errors();
    // The first pass at once, over no card, then a pause of 30 s.
    TMainForm::SetPollTiming({std::chrono::milliseconds(0), std::chrono::milliseconds(150), 200});
    TMainForm form;
    form.show();
    QTest::qWait(500);
    OnNextModal([=](QWidget* modal) {
        modal->findChild<QLineEdit*>(u"CustomName"_qs)->setText(u"new"_qs);
        modal->findChild<QLineEdit*>(u"HostPort"_qs)
            ->setText(QStringLiteral("127.0.0.1:%1").arg(port));
        modal->findChild<QPushButton*>(u"Save"_qs)->click();
    });
    QTest::mouseClick(form.findChild<QWidget*>(u"Label1"_qs), Qt::LeftButton);
    SessionCard* card = CardList::Instance().Get(u"new"_qs);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Shows(card, CardFace::Reachability::Online); },
                          std::chrono::seconds(4)));
}

TEST_F(TMainFormPollTest, ImportedCardsShowTheirHostsStateWithoutWaitingForTheNextPass) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    AliveProcess responder({"--port", std::to_string(port)});
    ASSERT_TRUE(responder.WaitUntilListening(std::chrono::seconds(5))) << responder.Errors();
    TMainForm::SetPollTiming({std::chrono::milliseconds(0), std::chrono::milliseconds(150), 200});
    WriteBytes(PathOf(u"s.csv"_qs),
               QStringLiteral("name,host,port\nimported,127.0.0.1,%1\n").arg(port).toUtf8());
    TMainForm form;
    form.show();
    QTest::qWait(500);
    OnNextModal([](QWidget* dialog) { dialog->findChild<QPushButton*>(u"btnImport"_qs)->click(); });
    form.ImportFiles({PathOf(u"s.csv"_qs)});
    SessionCard* card = CardList::Instance().Get(u"imported"_qs);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Shows(card, CardFace::Reachability::Online); },
                          std::chrono::seconds(4)));
}

TEST_F(TMainFormPollTest, TheFirstPassCoversEveryCardOfTheStartUp) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    AliveProcess responder({"--port", std::to_string(port)});
    ASSERT_TRUE(responder.WaitUntilListening(std::chrono::seconds(5))) << responder.Errors();
    QString sessions;
    for (int i = 0; i < 200; ++i)
        sessions += QStringLiteral("[server %1]\nhost=127.0.0.1:%2\n").arg(i).arg(port);
    WriteBytes(File(), sessions.toUtf8());
    // No first wait and a long pause after the first pass: a card that the first pass missed
    // stays offline for the whole pause.
    TMainForm::SetPollTiming({std::chrono::milliseconds(0), std::chrono::milliseconds(150), 200});

    TMainForm form;
    const auto allOnline = [] {
        for (int i = 0; i < 200; ++i) {
            SessionCard* card = CardList::Instance().Get(QStringLiteral("server %1").arg(i));
            if (!card || !Shows(card, CardFace::Reachability::Online))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitUntil(allOnline, std::chrono::seconds(10)));
}

TEST_F(TMainFormPollTest, ClosingDuringAPassWaitsAtMostForTheProbesInFlight) {
    std::vector<std::unique_ptr<LoopbackSocket>> silent(5);
    QString sessions;
    for (std::size_t i = 0; i < silent.size(); ++i) {
        silent[i] = std::make_unique<LoopbackSocket>();
        sessions +=
            QStringLiteral("[silent %1]\nhost=127.0.0.1:%2\n").arg(i).arg(silent[i]->Port());
    }
    WriteBytes(File(), sessions.toUtf8());
    TMainForm::SetPollTiming({std::chrono::milliseconds(0), std::chrono::milliseconds(150), 100});
    auto form = std::make_unique<TMainForm>();
    // The pass is under way once the probes have reached the silent hosts.
    for (const auto& host : silent)
        ASSERT_TRUE(host->Receive(std::chrono::seconds(5)).has_value());
    QElapsedTimer closing;
    closing.start();
    form.reset();
    EXPECT_LT(closing.elapsed(), 1000) << "waited for more than the probes in flight";
}

} // namespace
