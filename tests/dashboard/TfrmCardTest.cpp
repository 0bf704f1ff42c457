#include "TfrmCard.h"

#include "CardList.h"
#include "CardPanel.h"
#include "DashboardTestSupport.h"
#include "SessionCard.h"
#include "SettingsManager.h"
#include "TAddCard.h"

#include <QApplication>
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
#include <QToolTip>
#include <QVBoxLayout>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Where the user points at a place of the card: wherever the face puts it.
QPoint CentreOf(CardFace::Zone zone) {
    return CardFace::RectOf(zone).center();
}
const QPoint RemoveIconAt = CentreOf(CardFace::Zone::Remove);
const QPoint SettingsIconAt = CentreOf(CardFace::Zone::Settings);

class TfrmCardTest : public DashboardTest {
protected:
    void SetUp() override {
        DashboardTest::SetUp();
        session_ = std::make_unique<SessionCard>(host_);
        card_ = std::make_unique<TfrmCard>();
        card_->Show(session_.get());
    }

    void ShowCard() {
        card_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(card_.get()));
    }

    // The resources that the face shows now, without the path.
    QStringList Pictures() const {
        QStringList pictures;
        for (const CardFace::Item& item : session_->Face().Items())
            if (!item.picture.isEmpty())
                pictures.append(item.picture.section(u'/', -1).section(u'.', 0, 0));
        return pictures;
    }

    QString TextOf(CardFace::Zone zone) const {
        for (const CardFace::Item& item : session_->Face().Items())
            if (item.zone == zone)
                return item.text;
        return {};
    }

    FakeCardHost host_;
    // The card, and the widget that shows it.
    std::unique_ptr<SessionCard> session_;
    std::unique_ptr<TfrmCard> card_;
};

// How many pixels of rect differ from colour.
int PixelsOtherThan(const QImage& image, const QRect& rect, QRgb colour) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.pixel(x, y) != colour ? 1 : 0;
    return count;
}

TEST_F(TfrmCardTest, NewCardShowsOfflineWithoutAPreview) {
    EXPECT_EQ(session_->ShownReachability(), CardFace::Reachability::Offline);
    EXPECT_FALSE(session_->PreviewShown());
    EXPECT_EQ(session_->HostAddress(), QString());
    EXPECT_EQ(card_->findChild<QWidget*>(), nullptr)
        << "a card has no child widget until it shows a preview";
}

TEST_F(TfrmCardTest, PaintsEveryItemOfItsFace) {
    session_->SetName(u"Office PC"_qs);
    session_->SetSession(SampleRecord(u"Office PC"_qs));
    ShowCard();
    const QImage image = card_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A point of the face that nothing is drawn on.
    const QRgb face = image.pixel(150, 172);
    for (const CardFace::Item& item : session_->Face().Items())
        EXPECT_GT(PixelsOtherThan(image, item.rect, face), 20)
            << "nothing drawn for zone " << static_cast<int>(item.zone);
}

TEST_F(TfrmCardTest, FaceFollowsTheApplicationsStyleSheet) {
    session_->SetName(u"Styled"_qs);
    ShowCard();
    auto faceColour = [&] {
        return card_->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(150, 172);
    };
    EXPECT_EQ(faceColour(), qRgb(255, 255, 255)) << "the system style's white face";
    qApp->setStyleSheet(u"TfrmCard { background: #123456; color: #FEDCBA; }"_qs);
    EXPECT_EQ(faceColour(), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(card_->palette().color(QPalette::WindowText), QColor(0xFE, 0xDC, 0xBA))
        << "the text's colour";
    qApp->setStyleSheet({});
}

TEST_F(TfrmCardTest, SetNameShowsTheNameOnBothFaces) {
    session_->SetName(u"Office PC"_qs);
    EXPECT_EQ(session_->Name(), u"Office PC"_qs);
    EXPECT_EQ(TextOf(CardFace::Zone::Name), u"Office PC"_qs);
    session_->ShowPreviewFace();
    EXPECT_EQ(TextOf(CardFace::Zone::PreviewName), u"Office PC"_qs);
}

TEST_F(TfrmCardTest, RepeaterSessionShowsRepeaterAndIsCheckedThere) {
    SessionRecord record = SampleRecord(u"Behind repeater"_qs);
    record.useRepeater = true;
    session_->SetSession(record);
    EXPECT_EQ(TextOf(CardFace::Zone::Address), record.repeater);
    EXPECT_EQ(session_->HostAddress(), record.host);
    EXPECT_EQ(session_->Target(u"r"_qs),
              (PollTarget{u"r"_qs, record.repeater, ProbeRoute::Repeater}));

    record.host.clear();
    session_->SetSession(record);
    EXPECT_EQ(TextOf(CardFace::Zone::Address), record.repeater);
    EXPECT_EQ(session_->HostAddress(), QString()) << "an empty host stays empty";

    record.useRepeater = false;
    record.host = u"direct.example"_qs;
    session_->SetSession(record);
    EXPECT_EQ(TextOf(CardFace::Zone::Address), u"direct.example"_qs);
    EXPECT_EQ(session_->Session(), record);
    EXPECT_EQ(session_->Target(u"d"_qs),
              (PollTarget{u"d"_qs, u"direct.example"_qs, ProbeRoute::Direct}));
}

TEST_F(TfrmCardTest, ASessionThroughAGatewayIsCheckedAtTheGatewaysHost) {
    SessionRecord record = SampleRecord(u"Tunnelled"_qs);
    record.host = u"localhost:5901"_qs;
    record.throughSsh = true;
    record.sshGateway = u"alice@10.1.2.3:2222"_qs;
    session_->SetSession(record);
    EXPECT_EQ(session_->Target(u"t"_qs),
              (PollTarget{u"t"_qs, u"10.1.2.3:2222"_qs, ProbeRoute::SshGateway}))
        << "the VNC address is the gateway's own loopback, never probed from here";
    EXPECT_EQ(TextOf(CardFace::Zone::Address), record.host);

    record.sshGateway = u"-oProxyCommand=x"_qs;
    session_->SetSession(record);
    EXPECT_EQ(session_->Target(u"t"_qs), (PollTarget{u"t"_qs, QString(), ProbeRoute::SshGateway}))
        << "a gateway that is none is not probed, and shows as not answering";

    record.throughSsh = false;
    session_->SetSession(record);
    EXPECT_EQ(session_->Target(u"t"_qs), (PollTarget{u"t"_qs, record.host, ProbeRoute::Direct}))
        << "the gateway's text is kept but not used once the tick is off";
}

TEST_F(TfrmCardTest, IndicatorsFollowTheSession) {
    SessionRecord record;
    record.useEncryption = true;
    record.viewOnly = true;
    session_->SetSession(record);
    EXPECT_TRUE(Pictures().contains(u"card-encryption"_qs));
    EXPECT_TRUE(Pictures().contains(u"card-viewonly"_qs));
    record.useEncryption = false;
    session_->SetSession(record);
    EXPECT_TRUE(Pictures().contains(u"card-unencrypted"_qs));
    EXPECT_TRUE(Pictures().contains(u"card-viewonly"_qs));
}

TEST_F(TfrmCardTest, EachAnswerShowsItsOwnPictureAndSaysHowItIsKnown) {
    ShowCard();
    const struct {
        Reachability reachability;
        CardFace::Reachability shown;
        const char* picture;
    } rows[] = {
        {Reachability::Online, CardFace::Reachability::Online, "card-online"},
        // The third look, between online and offline.
        {Reachability::HostUp, CardFace::Reachability::HostUp, "card-hostup"},
        {Reachability::Offline, CardFace::Reachability::Offline, "card-offline"},
        // No echo allowed: nothing better is known.
        {Reachability::Unknown, CardFace::Reachability::Offline, "card-offline"},
        {Reachability::HostUp, CardFace::Reachability::HostUp, "card-hostup"}, // back from offline
    };
    const QPoint reachabilityAt = CardFace::RectOf(CardFace::Zone::Reachability).center();
    for (const auto& row : rows) {
        const QString toolTip = ReachabilityToolTip(row.reachability, ProbeRoute::Direct);
        SCOPED_TRACE(toolTip.toStdString());
        session_->SetReachability(row.reachability, toolTip);
        EXPECT_EQ(session_->ShownReachability(), row.shown);
        EXPECT_EQ(Pictures().first(), QString::fromLatin1(row.picture));
        QHelpEvent help(QEvent::ToolTip, reachabilityAt, card_->mapToGlobal(reachabilityAt));
        QCoreApplication::sendEvent(card_.get(), &help);
        EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
        EXPECT_EQ(QToolTip::text(), toolTip);
        QToolTip::hideText();
    }
}

// Counts the paints of one widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Ten thousand cards answer every pass, nearly always as they did the pass before.
TEST_F(TfrmCardTest, AnAnswerThatChangesNothingRepaintsNothing) {
    ShowCard();
    const QString toolTip = ReachabilityToolTip(Reachability::HostUp, ProbeRoute::Direct);
    PaintCount count(card_.get());
    session_->SetReachability(Reachability::HostUp, toolTip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count.paints > 0; }, 5000));
    const struct {
        const char* why;
        Reachability reachability;
        QString toolTip;
        int paints;
    } rows[] = {
        {"the same answer again", Reachability::HostUp, toolTip, 0},
        {"another answer", Reachability::Online,
         ReachabilityToolTip(Reachability::Online, ProbeRoute::Direct), 1},
        {"the same picture, learnt another way", Reachability::Online, u"other"_qs, 1},
        {"offline", Reachability::Offline, {}, 1},
        {"unknown, which looks like offline", Reachability::Unknown, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        count.paints = 0;
        session_->SetReachability(row.reachability, row.toolTip);
        // A repaint comes at the next update request; none may come at all.
        EXPECT_TRUE(QTest::qWaitFor([&] { return count.paints >= row.paints; }, 5000));
        QTest::qWait(50);
        EXPECT_EQ(count.paints, row.paints);
    }
}

TEST_F(TfrmCardTest, TheHostUpPictureDiffersFromBothOthers) {
    ShowCard();
    const QRect place = CardFace::RectOf(CardFace::Zone::Reachability);
    auto painted = [&](Reachability reachability) {
        session_->SetReachability(reachability, {});
        return card_->grab(place).toImage();
    };
    const QImage hostUp = painted(Reachability::HostUp);
    ASSERT_FALSE(hostUp.isNull());
    for (Reachability other : {Reachability::Online, Reachability::Offline})
        EXPECT_NE(hostUp, painted(other))
            << ReachabilityToolTip(other, ProbeRoute::Direct).toStdString();
}

TEST_F(TfrmCardTest, PreviewPanelIsMadeForThePreviewAndHiddenAfterIt) {
    ShowCard();
    session_->SetReachability(Reachability::Online, {});
    session_->ShowPreviewFace();
    QWidget* panel = card_->findChild<QWidget*>(u"PreviewPanel"_qs);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(card_->PreviewArea(), panel);
    EXPECT_EQ(panel->geometry(), CardFace::PreviewRect) << "where the face leaves room for it";
    EXPECT_TRUE(panel->isVisibleTo(card_.get()));
    session_->SetReachability(Reachability::HostUp, {});
    session_->SetReachability(Reachability::Offline, {});
    EXPECT_TRUE(session_->PreviewShown());
    EXPECT_FALSE(Pictures().contains(u"card-hostup"_qs))
        << "poll results are dropped in the preview face";

    session_->HidePreviewFace();
    EXPECT_FALSE(panel->isVisibleTo(card_.get()));
    EXPECT_EQ(session_->ShownReachability(), CardFace::Reachability::None)
        << "no reachability picture until the next poll result";
    EXPECT_TRUE(Pictures().contains(u"card-remove"_qs));
    EXPECT_TRUE(Pictures().contains(u"card-settings"_qs));
    session_->SetReachability(Reachability::HostUp, {});
    EXPECT_EQ(session_->ShownReachability(), CardFace::Reachability::HostUp);
}

// What a click at a place of the card does.
enum class Outcome { Opens, Edits, AsksToRemove, Nothing };

TEST_F(TfrmCardTest, OnlyThePreviewPanelGetsANativeWindow) {
    QWidget dashboard;
    auto* card = new TfrmCard(&dashboard);
    card->Show(session_.get());
    dashboard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
    EXPECT_NE(card->PreviewArea()->winId(), 0u);
    EXPECT_EQ(card->internalWinId(), 0u) << "a dashboard of many cards stays one window";
}

TEST_F(TfrmCardTest, ClickZones) {
    session_->SetName(u"Click me"_qs);
    session_->SetSession(SampleRecord(u"Click me"_qs));
    ShowCard();
    const struct {
        QPoint at;
        Outcome outcome;
    } rows[] = {
        {{150, 172}, Outcome::Opens}, // blank face
        {CentreOf(CardFace::Zone::Name), Outcome::Opens},
        {CentreOf(CardFace::Zone::Address), Outcome::Opens},
        {CentreOf(CardFace::Zone::Reachability), Outcome::Opens},
        {RemoveIconAt, Outcome::AsksToRemove},
        {SettingsIconAt, Outcome::Edits},
        {{1, 1}, Outcome::Nothing}, // the margin around the face
    };
    for (const auto& row : rows) {
        host_.opened.clear();
        QString modalKind;
        ModalWatcher watcher(
            [&](QWidget* modal) {
                modalKind = qobject_cast<TAddCard*>(modal) ? u"editor"_qs : u"question"_qs;
                static_cast<QDialog*>(modal)->reject();
            },
            1000);
        QTest::mouseClick(card_.get(), Qt::LeftButton, {}, row.at);
        const Outcome outcome = !host_.opened.isEmpty()       ? Outcome::Opens
                                : modalKind == u"editor"_qs   ? Outcome::Edits
                                : modalKind == u"question"_qs ? Outcome::AsksToRemove
                                                              : Outcome::Nothing;
        EXPECT_EQ(outcome, row.outcome) << row.at.x() << ',' << row.at.y();
        if (outcome == Outcome::Opens) {
            EXPECT_EQ(host_.opened, QStringList{u"Click me"_qs});
        }
    }

    host_.opened.clear();
    QTest::mouseClick(card_.get(), Qt::RightButton, {}, QPoint(150, 172));
    QTest::mousePress(card_.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(card_.get(), Qt::LeftButton, {}, RemoveIconAt);
    EXPECT_TRUE(host_.opened.isEmpty()) << "a right click or a press dragged off is no click";
}

TEST_F(TfrmCardTest, TabWalksTheCardAndItsIconsAndEnterActs) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* card = new TfrmCard;
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(card);
    layout->addWidget(after);
    card->Show(session_.get());
    session_->SetName(u"Keys"_qs);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
        ASSERT_NE(window.focusWidget(), nullptr);
        QTest::keyClick(window.focusWidget(), pressed, modifiers);
    };

    before->setFocus(Qt::OtherFocusReason);
    key(Qt::Key_Tab);
    ASSERT_EQ(window.focusWidget(), card);
    EXPECT_EQ(card->accessibleName(), u"Open session Keys"_qs);
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    key(Qt::Key_A);
    EXPECT_EQ(host_.opened, QStringList({u"Keys"_qs, u"Keys"_qs}));

    key(Qt::Key_Tab);
    EXPECT_EQ(card->accessibleName(), u"Remove card"_qs);
    key(Qt::Key_Tab);
    EXPECT_EQ(card->accessibleName(), u"Settings"_qs);
    bool edited = false;
    ModalWatcher watcher([&](QWidget* modal) {
        edited = qobject_cast<TAddCard*>(modal) != nullptr;
        static_cast<QDialog*>(modal)->reject();
    });
    key(Qt::Key_Enter);
    EXPECT_TRUE(edited);
    key(Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), after) << "the last stop hands the focus on";

    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(window.focusWidget(), card);
    EXPECT_EQ(card->accessibleName(), u"Settings"_qs) << "coming back, the last stop first";
    EXPECT_EQ(host_.opened.size(), 2);
}

TEST_F(TfrmCardTest, CreateTakesTheCreationSteps) {
    CardPanel flowPanel;
    flowPanel.resize(1000, 600);
    auto* tile = new QLabel(u"Create new session"_qs, &flowPanel);
    flowPanel.SetTile(tile);
    const SessionRecord record = SampleRecord(u"Created"_qs, 2);

    SessionCard* card = SessionCard::Create(host_, &flowPanel, u"Created"_qs, record);
    EXPECT_EQ(CardList::Instance().Get(u"Created"_qs), card);
    EXPECT_EQ(flowPanel.Rows().Rows(),
              (QList<CardRows::Row>{{CardRows::Kind::Tile}, {CardRows::Kind::Card, card}}))
        << "after the tile";
    EXPECT_EQ(card->Name(), u"Created"_qs);
    EXPECT_EQ(card->Session(), record);
    flowPanel.Relayout();
    ASSERT_NE(card->Widget(), nullptr);
    EXPECT_EQ(card->Widget()->parentWidget(), &flowPanel);
    EXPECT_TRUE(card->Widget()->isVisibleTo(&flowPanel));
    EXPECT_EQ(card->Widget()->geometry().left(), tile->geometry().right() + 1) << "beside the tile";
}

// How the user meets the question that guards a removal.
enum class Answer { Enter, Escape, CancelButton, RemoveButton };

struct RemoveCase {
    const char* why;
    bool byKeyboard;
    Answer answer;
    bool removed;
};

// Clicks the box's button of that caption, as the user reads it.
void ClickButton(QMessageBox* box, const QString& caption) {
    for (QAbstractButton* button : box->buttons())
        if (button->text().remove(u'&') == caption)
            button->click();
}

void PrintTo(const RemoveCase& row, std::ostream* out) {
    *out << row.why;
}

class TfrmCardRemoveTest : public TfrmCardTest, public testing::WithParamInterface<RemoveCase> {};

TEST_P(TfrmCardRemoveTest, RemovingAsksFirst) {
    const RemoveCase& row = GetParam();
    {
        SettingsManager settings;
        settings.WriteTheme(u"Glossy"_qs);
        settings.Session() = SampleRecord(u"Gone"_qs);
        settings.WriteSession(u"Gone"_qs, QString());
        settings.Session() = SampleRecord(u"Stays"_qs, 2);
        settings.WriteSession(u"Stays"_qs, QString());
    }
    CardPanel flowPanel;
    flowPanel.resize(1000, 600);
    SessionCard* session =
        SessionCard::Create(host_, &flowPanel, u"Gone"_qs, SampleRecord(u"Gone"_qs));
    flowPanel.Relayout();
    flowPanel.show();
    flowPanel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&flowPanel));
    TfrmCard* card = session->Widget();
    ASSERT_NE(card, nullptr);
    QPointer<SessionCard> watch(session);

    QString question;
    QStringList buttons;
    QString defaultButton;
    ModalWatcher watcher([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a question";
        question = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons.append(button->text().remove(u'&'));
        if (box->defaultButton())
            defaultButton = box->defaultButton()->text().remove(u'&');
        switch (row.answer) {
        case Answer::Enter:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case Answer::Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Answer::CancelButton:
        case Answer::RemoveButton:
            ClickButton(box, row.answer == Answer::CancelButton ? u"Cancel"_qs : u"Remove"_qs);
            break;
        }
        if (box->isVisible())
            box->done(QMessageBox::Cancel);
    });
    if (row.byKeyboard) {
        // The trash icon is the stop after the card itself.
        card->setFocus(Qt::TabFocusReason);
        ASSERT_NE(flowPanel.focusWidget(), nullptr);
        QTest::keyClick(flowPanel.focusWidget(), Qt::Key_Tab);
        QTest::keyClick(flowPanel.focusWidget(), Qt::Key_Return);
    } else {
        QTest::mouseClick(card, Qt::LeftButton, {}, RemoveIconAt);
    }
    ASSERT_TRUE(watcher.Fired()) << "no question was asked";
    EXPECT_EQ(question, u"Remove session Gone?"_qs);
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({u"Cancel"_qs, u"Remove"_qs}));
    EXPECT_EQ(defaultButton, u"Cancel"_qs);
    EXPECT_TRUE(host_.opened.isEmpty());

    if (!row.removed) {
        EXPECT_EQ(StoredSections(),
                  QStringList({u"theme"_qs, u"CorvistoViewer"_qs, u"Gone"_qs, u"Stays"_qs}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(watch.isNull());
        EXPECT_EQ(CardList::Instance().Get(u"Gone"_qs), session);
        EXPECT_EQ(session->Widget(), card);
        EXPECT_TRUE(card->isVisible());
        return;
    }
    EXPECT_EQ(StoredSections(), QStringList({u"theme"_qs, u"CorvistoViewer"_qs, u"Stays"_qs}));
    EXPECT_FALSE(CardList::Instance().Exists(u"Gone"_qs));
    ASSERT_FALSE(watch.isNull()) << "released only after the click handler has returned";
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(flowPanel.Rows().Counted().total, 0) << "off the dashboard at once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 5000));
    SettingsManager settings;
    EXPECT_EQ(settings.ReadTheme(), u"Glossy"_qs);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TfrmCardRemoveTest,
    testing::Values(
        // Tab, Tab, Tab, Enter on the dashboard must not erase a session for good.
        RemoveCase{"Tab then Enter, Enter again", true, Answer::Enter, false},
        RemoveCase{"a click, then Enter takes the default", false, Answer::Enter, false},
        RemoveCase{"a click, then Escape", false, Answer::Escape, false},
        RemoveCase{"a click, then Cancel", false, Answer::CancelButton, false},
        RemoveCase{"a click, then Remove", false, Answer::RemoveButton, true},
        RemoveCase{"Tab then Enter, then Remove", true, Answer::RemoveButton, true}));

TEST_F(TfrmCardTest, FailedRemoveIsShownAndKeepsTheCard) {
    // A settings path below a plain file cannot be opened, not even by root.
    WriteBytes(PathOf(u"plain-file"_qs), "x");
    const QString unreachable = PathOf(u"plain-file/corvisto-manager.INI"_qs);
    SettingsManager::SetDefaultFileName(unreachable);
    CardPanel flowPanel;
    flowPanel.resize(1000, 600);
    SessionCard* session =
        SessionCard::Create(host_, &flowPanel, u"Kept"_qs, SampleRecord(u"Kept"_qs));
    flowPanel.Relayout();
    flowPanel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flowPanel));
    TfrmCard* card = session->Widget();
    ASSERT_NE(card, nullptr);
    QPointer<SessionCard> watch(session);

    QString shown;
    int boxes = 0;
    std::optional<ModalWatcher> error;
    ModalWatcher question([&](QWidget* modal) {
        // Watching for the next window starts while this one is still up, and it goes before the
        // watch looks.
        error.emplace([&](QWidget* shownBox) {
            if (auto* box = qobject_cast<QMessageBox*>(shownBox)) {
                ++boxes;
                shown = box->text();
                EXPECT_EQ(box->icon(), QMessageBox::Critical);
            }
            static_cast<QDialog*>(shownBox)->done(0);
        });
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), u"Remove session Kept?"_qs);
        ClickButton(box, u"Remove"_qs);
    });
    QTest::mouseClick(card, Qt::LeftButton, {}, RemoveIconAt);
    ASSERT_TRUE(question.Fired());
    ASSERT_TRUE(error && error->Fired());
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(shown.contains(unreachable)) << shown.toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(watch.isNull());
    EXPECT_EQ(CardList::Instance().Get(u"Kept"_qs), session);
    EXPECT_EQ(session->Widget(), card);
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
    session_->SetName(u"Edited"_qs);
    session_->SetSession(stored);
    ShowCard();
    // Set after the card was made, as the side menu does it: the card asks for it when the editor
    // opens.
    SettingsManager().Reencrypt(u"set later"_qs, {});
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
    QTest::mouseClick(card_.get(), Qt::LeftButton, {}, SettingsIconAt);
    ASSERT_TRUE(watcher.Fired());
    EXPECT_TRUE(nameLocked);
    EXPECT_EQ(nameShown, u"Edited"_qs);

    SessionRecord expected = stored;
    expected.host = u"changed.example"_qs;
    expected.viewOnly = true;
    EXPECT_EQ(session_->Session(), expected) << "the editor wrote the card's copy";
    EXPECT_EQ(session_->HostAddress(), u"changed.example"_qs);
    EXPECT_TRUE(Pictures().contains(u"card-viewonly"_qs))
        << "indicators refreshed after the editor closed";

    SessionRecord read;
    ASSERT_TRUE(ReadStored(u"Edited"_qs, u"set later"_qs, read));
    EXPECT_EQ(read, expected);
    const QString file = QString::fromUtf8(ReadBytes(SettingsFile()));
    EXPECT_TRUE(file.contains(QRegularExpression(u"\nhost=[0-9A-F]{2048}\r?\n"_qs)));
}

TEST_F(TfrmCardTest, SettingsIconCancelledChangesNothing) {
    const SessionRecord stored = SampleRecord(u"Untouched"_qs, 4);
    session_->SetName(u"Untouched"_qs);
    session_->SetSession(stored);
    ShowCard();
    ModalWatcher watcher([&](QWidget* modal) {
        modal->findChild<QLineEdit*>(u"HostPort"_qs)->setText(u"typed but cancelled"_qs);
        QTest::mouseClick(modal->findChild<QPushButton*>(u"BackButton"_qs), Qt::LeftButton);
    });
    QTest::mouseClick(card_.get(), Qt::LeftButton, {}, SettingsIconAt);
    ASSERT_TRUE(watcher.Fired());
    EXPECT_EQ(session_->Session(), stored);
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
    session_->SetSession(first);
    CardList::Instance().Add(u"Busy"_qs, session_.get());

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::thread poller([&] {
        while (!done.load()) {
            const QString host = session_->HostAddress();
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
        session_->SetSession(i % 2 == 0 ? second : first);
    done.store(true);
    poller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

} // namespace
