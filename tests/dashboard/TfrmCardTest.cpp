#include "TfrmCard.h"

#include "CardList.h"
#include "ChildOf.h"
#include "DashboardTestSupport.h"
#include "SettingsManager.h"
#include "TAddCard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

class TfrmCardTest : public DashboardTest {
protected:
    void SetUp() override {
        DashboardTest::SetUp();
        card_ = std::make_unique<TfrmCard>(nullptr, host_);
    }

    void ShowCard() {
        card_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(card_.get()));
    }

    template <typename T = QLabel> T* Child(const char* name) const {
        T* child = ChildOf<T>(*card_, name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    bool Shows(const char* name) const { return Child<QWidget>(name)->isVisibleTo(card_.get()); }

    FakeCardHost host_;
    std::unique_ptr<TfrmCard> card_;
};

TEST_F(TfrmCardTest, NewCardShowsOfflineOnly) {
    ShowCard();
    EXPECT_TRUE(Shows("offline"));
    EXPECT_FALSE(Shows("online"));
    EXPECT_FALSE(Shows("PreviewCustomName"));
    EXPECT_FALSE(Shows("PreviewPanel"));
    EXPECT_TRUE(Shows("imgRemove"));
    EXPECT_TRUE(Shows("imgSettings"));
    EXPECT_TRUE(Shows("unencrypted")) << "an empty session uses no encryption";
    EXPECT_FALSE(Shows("encryption"));
    EXPECT_TRUE(Shows("Full"));
    EXPECT_FALSE(Shows("ViewOnly"));
    EXPECT_FALSE(card_->PreviewShown());
    EXPECT_EQ(card_->HostAddress(), QString());
}

TEST_F(TfrmCardTest, ControlsAsDesigned) {
    ShowCard();
    EXPECT_EQ(card_->size(), QSize(292, 186));
    EXPECT_EQ(Child<QWidget>("RelativePanel2")->geometry(), QRect(3, 3, 286, 180));
    EXPECT_EQ(Child("lblCustumName")->geometry(), QRect(24, 8, 176, 56));
    EXPECT_EQ(Child("Host")->geometry(), QRect(24, 80, 184, 48));
    EXPECT_EQ(Child("offline")->geometry(), QRect(0, 0, 32, 32));
    EXPECT_EQ(Child("online")->geometry(), QRect(0, 0, 32, 32));
    EXPECT_EQ(Child("imgRemove")->geometry(), QRect(234, 0, 52, 32));
    EXPECT_EQ(Child("imgSettings")->geometry(), QRect(234, 32, 52, 148));
    EXPECT_EQ(Child("encryption")->geometry(), QRect(0, 148, 32, 32));
    EXPECT_EQ(Child("Full")->geometry(), QRect(32, 148, 32, 32));
    EXPECT_EQ(Child<QWidget>("PreviewPanel")->size(), QSize(185, 107));
    EXPECT_EQ(Child("PreviewCustomName")->size(), QSize(181, 25));

    EXPECT_EQ(Child("imgRemove")->toolTip(), u"Remove card"_qs);
    EXPECT_EQ(Child("imgSettings")->toolTip(), u"Settings"_qs);
    EXPECT_EQ(Child("encryption")->toolTip(), u"Encryption selected"_qs);
    EXPECT_EQ(Child("unencrypted")->toolTip(), u"Unencrypted"_qs);
    EXPECT_EQ(Child("Full")->toolTip(), u"Input allowed"_qs);
    EXPECT_EQ(Child("ViewOnly")->toolTip(), u"ViewOnly"_qs);
    EXPECT_EQ(Child("imgRemove")->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Child("imgSettings")->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_EQ(Child("lblCustumName")->font().pixelSize(), 24);
    EXPECT_TRUE(Child("lblCustumName")->font().bold());
    EXPECT_TRUE(Child("lblCustumName")->wordWrap());
    EXPECT_EQ(Child("Host")->font().pixelSize(), 16);
    EXPECT_EQ(Child("PreviewCustomName")->font().pixelSize(), 14);

    for (const char* picture : {"offline", "online", "imgRemove", "imgSettings", "encryption",
                                "unencrypted", "Full", "ViewOnly"})
        EXPECT_FALSE(Child(picture)->pixmap().isNull()) << picture << " has its picture";
}

TEST_F(TfrmCardTest, SetNameShowsTheNameTwice) {
    card_->SetName(u"Office PC"_qs);
    EXPECT_EQ(Child("lblCustumName")->text(), u"Office PC"_qs);
    EXPECT_EQ(Child("PreviewCustomName")->text(), u"Office PC"_qs);
}

TEST_F(TfrmCardTest, LongNameKeepsItsBeginningInView) {
    ShowCard();
    QLabel* label = Child("lblCustumName");
    card_->SetName(u"Office"_qs);
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(label->toolTip().isEmpty());
    card_->SetName(u"Warehouse terminal number two"_qs);
    EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_EQ(label->toolTip(), u"Warehouse terminal number two"_qs);
    EXPECT_EQ(label->text(), u"Warehouse terminal number two"_qs)
        << "the name itself is kept whole";
}

TEST_F(TfrmCardTest, RepeaterSessionShowsRepeaterAndIsCheckedThere) {
    SessionRecord record = SampleRecord(u"Behind repeater"_qs);
    record.useRepeater = true;
    card_->SetSession(record);
    EXPECT_EQ(Child("Host")->text(), record.repeater);
    EXPECT_EQ(card_->HostAddress(), record.host);
    EXPECT_EQ(card_->Target(u"r"_qs), (PollTarget{u"r"_qs, record.repeater, true}));

    record.host.clear();
    card_->SetSession(record);
    EXPECT_EQ(Child("Host")->text(), record.repeater);
    EXPECT_EQ(card_->HostAddress(), QString()) << "an empty host stays empty";

    record.useRepeater = false;
    record.host = u"direct.example"_qs;
    card_->SetSession(record);
    EXPECT_EQ(Child("Host")->text(), u"direct.example"_qs);
    EXPECT_EQ(card_->Session(), record);
    EXPECT_EQ(card_->Target(u"d"_qs), (PollTarget{u"d"_qs, u"direct.example"_qs, false}));
}

TEST_F(TfrmCardTest, IndicatorsFollowTheSession) {
    ShowCard();
    SessionRecord record;
    record.useEncryption = true;
    record.viewOnly = true;
    card_->SetSession(record);
    EXPECT_TRUE(Shows("encryption"));
    EXPECT_FALSE(Shows("unencrypted"));
    EXPECT_TRUE(Shows("ViewOnly"));
    EXPECT_FALSE(Shows("Full"));

    record.useEncryption = false;
    card_->SetSession(record);
    EXPECT_FALSE(Shows("encryption"));
    EXPECT_TRUE(Shows("unencrypted"));
    EXPECT_TRUE(Shows("ViewOnly"));
}

TEST_F(TfrmCardTest, EachAnswerShowsItsOwnPictureAndSaysHowItIsKnown) {
    ShowCard();
    struct Row {
        Reachability reachability;
        const char* picture;
    };
    const Row rows[] = {
        {Reachability::Online, "online"},
        {Reachability::HostUp, "hostUp"}, // the third look, between online and offline
        {Reachability::Offline, "offline"},
        {Reachability::Unknown, "offline"}, // no echo allowed: nothing better is known
        {Reachability::HostUp, "hostUp"},   // back from offline
    };
    for (const Row& row : rows) {
        const QString toolTip = ReachabilityToolTip(row.reachability, false);
        SCOPED_TRACE(toolTip.toStdString());
        card_->SetReachability(row.reachability, toolTip);
        for (const char* picture : {"online", "hostUp", "offline"}) {
            EXPECT_EQ(Shows(picture), std::string_view(picture) == row.picture) << picture;
        }
        EXPECT_EQ(Child<QWidget>(row.picture)->toolTip(), toolTip);
    }
}

TEST_F(TfrmCardTest, TheHostUpPictureDiffersFromBothOthers) {
    ShowCard();
    const QImage hostUp = Child<QLabel>("hostUp")->pixmap().toImage();
    ASSERT_FALSE(hostUp.isNull());
    EXPECT_EQ(Child<QWidget>("hostUp")->geometry(), Child<QWidget>("online")->geometry());
    for (const char* other : {"online", "offline"})
        EXPECT_NE(hostUp, Child<QLabel>(other)->pixmap().toImage()) << other;
}

TEST_F(TfrmCardTest, PreviewFaceAndBack) {
    ShowCard();
    card_->SetName(u"Preview me"_qs);
    card_->SetReachability(Reachability::Online, {});
    card_->ShowPreviewFace();
    EXPECT_TRUE(card_->PreviewShown());
    EXPECT_TRUE(Shows("PreviewPanel"));
    EXPECT_TRUE(Shows("PreviewCustomName"));
    EXPECT_EQ(card_->PreviewArea(), Child<QWidget>("PreviewPanel"));
    for (const char* hidden : {"offline", "online", "hostUp", "ViewOnly", "Full", "encryption",
                               "unencrypted", "imgRemove", "imgSettings", "Host", "lblCustumName"})
        EXPECT_FALSE(Shows(hidden)) << hidden;

    card_->SetReachability(Reachability::HostUp, {});
    card_->SetReachability(Reachability::Offline, {});
    EXPECT_FALSE(Shows("online")) << "poll results are dropped in the preview face";
    EXPECT_FALSE(Shows("hostUp"));
    EXPECT_FALSE(Shows("offline"));

    card_->HidePreviewFace();
    EXPECT_FALSE(card_->PreviewShown());
    EXPECT_FALSE(Shows("PreviewPanel"));
    EXPECT_FALSE(Shows("PreviewCustomName"));
    EXPECT_TRUE(Shows("imgRemove"));
    EXPECT_TRUE(Shows("imgSettings"));
    EXPECT_TRUE(Shows("Host"));
    EXPECT_TRUE(Shows("lblCustumName"));
    EXPECT_TRUE(Shows("unencrypted"));
    EXPECT_TRUE(Shows("Full"));
    EXPECT_FALSE(Shows("online")) << "no reachability image until the next poll result";
    EXPECT_FALSE(Shows("offline"));

    card_->SetReachability(Reachability::Offline, {});
    EXPECT_TRUE(Shows("offline"));
}

TEST_F(TfrmCardTest, ClicksOnPanelAndLabelsOpenTheSession) {
    ShowCard();
    card_->SetName(u"Click me"_qs);
    card_->SetSession(SampleRecord(u"Click me"_qs));
    QWidget* panel = Child<QWidget>("RelativePanel2");
    // A point of the panel that no control covers.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(150, 165));
    QTest::mouseClick(Child("lblCustumName"), Qt::LeftButton);
    QTest::mouseClick(Child("Host"), Qt::LeftButton);
    EXPECT_EQ(host_.opened, QStringList({u"Click me"_qs, u"Click me"_qs, u"Click me"_qs}));

    host_.opened.clear();
    QTest::mouseClick(panel, Qt::RightButton, {}, QPoint(150, 165));
    QTest::mousePress(Child("Host"), Qt::LeftButton);
    QTest::mouseRelease(Child("Host"), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_TRUE(host_.opened.isEmpty()) << "a right click or a press dragged off is no click";
}

TEST_F(TfrmCardTest, EnterAndSpaceOpenTheSession) {
    card_->SetName(u"Keys"_qs);
    QWidget* panel = Child<QWidget>("RelativePanel2");
    EXPECT_EQ(card_->focusProxy(), panel);
    EXPECT_EQ(panel->focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(panel, Qt::Key_Return);
    QTest::keyClick(panel, Qt::Key_Space);
    QTest::keyClick(panel, Qt::Key_A);
    EXPECT_EQ(host_.opened, QStringList({u"Keys"_qs, u"Keys"_qs}));
}

TEST_F(TfrmCardTest, CreateTakesTheCreationSteps) {
    QWidget flowPanel;
    auto* layout = new QVBoxLayout(&flowPanel);
    auto* tile = new QLabel(u"Create new session"_qs);
    layout->addWidget(tile);
    const SessionRecord record = SampleRecord(u"Created"_qs, 2);

    TfrmCard* card = TfrmCard::Create(host_, &flowPanel, u"Created"_qs, record);
    EXPECT_EQ(CardList::Instance().Get(u"Created"_qs), card);
    EXPECT_EQ(card->parentWidget(), &flowPanel);
    EXPECT_EQ(layout->indexOf(card), 1) << "after the tile";
    EXPECT_EQ(card->findChild<QLabel*>(u"lblCustumName"_qs)->text(), u"Created"_qs);
    EXPECT_EQ(card->Session(), record);
    EXPECT_TRUE(card->isVisibleTo(&flowPanel));
}

TEST_F(TfrmCardTest, RemoveIconErasesTheSectionAndReleasesTheCard) {
    {
        SettingsManager settings;
        settings.WriteTheme(u"Glossy"_qs);
        settings.Session() = SampleRecord(u"Gone"_qs);
        settings.WriteSession(u"Gone"_qs, QString());
        settings.Session() = SampleRecord(u"Stays"_qs, 2);
        settings.WriteSession(u"Stays"_qs, QString());
    }
    QWidget flowPanel;
    new QVBoxLayout(&flowPanel);
    TfrmCard* card = TfrmCard::Create(host_, &flowPanel, u"Gone"_qs, SampleRecord(u"Gone"_qs));
    flowPanel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flowPanel));
    QPointer<TfrmCard> watch(card);

    QTest::mouseClick(card->findChild<QLabel*>(u"imgRemove"_qs), Qt::LeftButton);
    EXPECT_EQ(StoredSections(), QStringList({u"theme"_qs, u"CorvistoViewer"_qs, u"Stays"_qs}));
    EXPECT_FALSE(CardList::Instance().Exists(u"Gone"_qs));
    EXPECT_TRUE(host_.opened.isEmpty());
    ASSERT_FALSE(watch.isNull()) << "released only after the click handler has returned";
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 5000));
    SettingsManager settings;
    EXPECT_EQ(settings.ReadTheme(), u"Glossy"_qs);
}

TEST_F(TfrmCardTest, FailedRemoveIsShownAndKeepsTheCard) {
    // A settings path below a plain file cannot be opened, not even by root.
    WriteBytes(PathOf(u"plain-file"_qs), "x");
    const QString unreachable = PathOf(u"plain-file/corvisto-manager.INI"_qs);
    SettingsManager::SetDefaultFileName(unreachable);
    QWidget flowPanel;
    new QVBoxLayout(&flowPanel);
    TfrmCard* card = TfrmCard::Create(host_, &flowPanel, u"Kept"_qs, SampleRecord(u"Kept"_qs));
    flowPanel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flowPanel));
    QPointer<TfrmCard> watch(card);

    QString shown;
    int boxes = 0;
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ++boxes;
            shown = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
        }
        static_cast<QDialog*>(modal)->done(0);
    });
    QTest::mouseClick(card->findChild<QLabel*>(u"imgRemove"_qs), Qt::LeftButton);
    EXPECT_TRUE(watcher.Fired());
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(shown.contains(unreachable)) << shown.toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(watch.isNull());
    EXPECT_EQ(CardList::Instance().Get(u"Kept"_qs), card);
    EXPECT_TRUE(card->isVisible());
}

TEST_F(TfrmCardTest, SettingsIconSavesUnderTheMasterPasswordInForceNow) {
    SessionRecord stored = SampleRecord(u"Edited"_qs, 3);
    stored.viewOnly = false;
    {
        SettingsManager settings;
        settings.Session() = stored;
        settings.WriteSession(u"Edited"_qs, QString());
    }
    card_->SetName(u"Edited"_qs);
    card_->SetSession(stored);
    ShowCard();
    // Set after the card was made: the card asks for it when the editor opens.
    host_.masterPassword = u"set later"_qs;

    bool nameLocked = false;
    QString nameShown;
    ModalWatcher watcher([&](QWidget* modal) {
        auto* editor = qobject_cast<TAddCard*>(modal);
        ASSERT_NE(editor, nullptr);
        nameLocked = !editor->findChild<QLineEdit*>(u"CustomName"_qs)->isEnabled();
        nameShown = editor->findChild<QLineEdit*>(u"CustomName"_qs)->text();
        editor->findChild<QLineEdit*>(u"HostPort"_qs)->setText(u"changed.example"_qs);
        editor->findChild<QCheckBox*>(u"ViewOnly"_qs)->setChecked(true);
        QTest::mouseClick(editor->findChild<QPushButton*>(u"Save"_qs), Qt::LeftButton);
    });
    QTest::mouseClick(Child("imgSettings"), Qt::LeftButton);
    ASSERT_TRUE(watcher.Fired());
    EXPECT_TRUE(nameLocked);
    EXPECT_EQ(nameShown, u"Edited"_qs);

    SessionRecord expected = stored;
    expected.host = u"changed.example"_qs;
    expected.viewOnly = true;
    EXPECT_EQ(card_->Session(), expected) << "the editor wrote the card's copy";
    EXPECT_EQ(card_->HostAddress(), u"changed.example"_qs);
    EXPECT_TRUE(Shows("ViewOnly")) << "indicators refreshed after the editor closed";
    EXPECT_FALSE(Shows("Full"));

    SessionRecord read;
    ASSERT_TRUE(ReadStored(u"Edited"_qs, u"set later"_qs, read));
    EXPECT_EQ(read, expected);
    const QString file = QString::fromUtf8(ReadBytes(SettingsFile()));
    EXPECT_TRUE(file.contains(QRegularExpression(u"\nhost=[0-9A-F]{2048}\r?\n"_qs)));
}

TEST_F(TfrmCardTest, SettingsIconCancelledChangesNothing) {
    const SessionRecord stored = SampleRecord(u"Untouched"_qs, 4);
    card_->SetName(u"Untouched"_qs);
    card_->SetSession(stored);
    ShowCard();
    ModalWatcher watcher([&](QWidget* modal) {
        modal->findChild<QLineEdit*>(u"HostPort"_qs)->setText(u"typed but cancelled"_qs);
        QTest::mouseClick(modal->findChild<QPushButton*>(u"BackButton"_qs), Qt::LeftButton);
    });
    QTest::mouseClick(Child("imgSettings"), Qt::LeftButton);
    ASSERT_TRUE(watcher.Fired());
    EXPECT_EQ(card_->Session(), stored);
    EXPECT_FALSE(QFile::exists(SettingsFile())) << "nothing written";
}

TEST_F(TfrmCardTest, HostAddressIsSafeWhileTheSessionIsReplaced) {
    SessionRecord first = SampleRecord(u"Busy"_qs, 1);
    SessionRecord second = SampleRecord(u"Busy"_qs, 2);
    // Long enough that a torn copy could not pass for either value.
    first.host = QString(500, u'a');
    second.host = QString(700, u'b');
    // Direct sessions, so that the poll target is the host too.
    first.useRepeater = second.useRepeater = false;
    card_->SetSession(first);
    CardList::Instance().Add(u"Busy"_qs, card_.get());

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::thread poller([&] {
        while (!done.load()) {
            const QString host = card_->HostAddress();
            const QList<PollTarget> targets = CardList::Instance().PollTargets();
            if (host != first.host && host != second.host)
                ++wrong;
            if (targets.size() != 1 ||
                (targets[0].host != first.host && targets[0].host != second.host))
                ++wrong;
            ++reads;
        }
    });
    for (int i = 0; i < 2000000 && (i < 20000 || reads.load() < 1000); ++i)
        card_->SetSession(i % 2 == 0 ? second : first);
    done.store(true);
    poller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

} // namespace
