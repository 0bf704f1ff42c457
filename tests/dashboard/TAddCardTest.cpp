#include "TAddCard.h"

#include "ChildOf.h"
#include "DashboardTestSupport.h"
#include "SettingsManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string_view>

namespace {

// editor_ stays null until Open, or the test itself, makes the dialog, so the helpers below must
// not be called before that.
class TAddCardTest : public DashboardTest {
protected:
    // ASSERT_TRUE leaves just this helper: if the window is not exposed in time, the failure is
    // recorded and the calling test still runs on.
    void Open(const QString& masterPassword = QString()) {
        // A second Open in the same test destroys the previous dialog, so child pointers taken
        // from it must not be used afterwards.
        editor_ = std::make_unique<TAddCard>(nullptr, masterPassword);
        // Shown without a modal loop: the tests call the handlers or click the buttons themselves.
        editor_->show();
        // The rows have their final places and can take clicks only once the window is up, which
        // Top and Click depend on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_.get()));
    }

    // A missing child is reported by name, but null is still returned because an ASSERT cannot be
    // used in a function that returns a value. The usual caller wants a line edit, hence the
    // default type.
    template <typename T = QLineEdit> T* Child(const char* name) const {
        T* child = ChildOf<T>(*editor_, name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // isVisible is also false for a child of a window that is not shown, so this tells something
    // only after show.
    bool Shows(const char* name) const { return Child<QWidget>(name)->isVisible(); }
    // Mapped into the editor's coordinates, so that rows inside different containers can be
    // compared.
    int Top(const char* name) const {
        QWidget* widget = Child<QWidget>(name);
        return widget->mapTo(editor_.get(), QPoint(0, 0)).y();
    }
    // On a tick box or radio button, on its indicator: the row's layout makes the widget wider
    // than the part that takes clicks.
    void Click(const char* name) const {
        QAbstractButton* button = Child<QAbstractButton>(name);
        // Both button kinds are clicked 8 pixels from the left at half height. For other buttons
        // the null QPoint makes QTest click the centre.
        const bool indicator =
            qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
        QTest::mouseClick(button, Qt::LeftButton, {},
                          indicator ? QPoint(8, button->height() / 2) : QPoint());
    }

    std::unique_ptr<TAddCard> editor_;
};

TEST_F(TAddCardTest, OpensEmptyForANewDirectSession) {
    Open();
    EXPECT_EQ(editor_->windowTitle(), u"New session"_qs);
    EXPECT_FALSE(editor_->IsEditMode());
    EXPECT_TRUE(Child<QRadioButton>("rbDirect")->isChecked());
    EXPECT_TRUE(Shows("HostPort"));
    EXPECT_FALSE(Shows("IDNumber"));
    EXPECT_FALSE(Shows("RepeaterPort"));

    // Only the notification starts with a text, which a session saved untouched keeps.
    for (const char* edit : {"CustomName", "HostPort", "IDNumber", "RepeaterPort", "User",
                             "Password", "Notification"}) {
        EXPECT_EQ(Child(edit)->text(),
                  std::string_view(edit) == "Notification" ? u"Notification"_qs : QString())
            << edit;
    }
    // Real key presses, so that the display is checked as the user sees it; text() would give the
    // typed letters back.
    QTest::keyClicks(Child("Password"), u"abc"_qs);
    EXPECT_EQ(Child("Password")->displayText(), u"***"_qs) << "every character shows as *";

    auto* encryptions = Child<QComboBox>("Encryptions");
    // The plugin list is locked while UseEncryption is not ticked, and a new session starts
    // without the tick.
    EXPECT_FALSE(encryptions->isEnabled());
    EXPECT_EQ(encryptions->currentText(), QString());
    auto* encoders = Child<QComboBox>("Encoders");
    EXPECT_TRUE(encoders->isEditable()) << "an encoder of the user's own may be typed";
    EXPECT_EQ(encoders->currentText(), QString());
    QStringList items;
    for (int i = 0; i < encoders->count(); ++i)
        items.append(encoders->itemText(i));
    // The order matters as well as the set: NewSessionIsSavedFieldByField picks index 4 and
    // expects Tight.
    EXPECT_EQ(items, QStringList({u"Auto"_qs, u"Corvisto2"_qs, u"Hextile"_qs, u"Zlib"_qs,
                                  u"Tight"_qs, u"Zrle"_qs, u"Zywrle"_qs, u"Xz"_qs, u"Xzyw"_qs}));
    for (const char* tick :
         {"UseEncryption", "ViewOnly", "DisableClipboard", "AlternativeKeybaord"})
        EXPECT_FALSE(Child<QCheckBox>(tick)->isChecked()) << tick;
    // A new session has no cursor choice at all, which is saved as 0 and not as one of the three
    // numbered choices.
    for (const char* radio : {"rbLocalCursor", "rbRemoteCursor", "rbHideCursor"})
        EXPECT_FALSE(Child<QRadioButton>(radio)->isChecked()) << radio;
}

TEST_F(TAddCardTest, RowsStackInTheirOrderAboveTheButtons) {
    Open();
    const char* order[] = {
        "CustomName",    "Group",       "HostPort",         "ThroughSsh",
        "UseEncryption", "User",        "Password",         "Encoders",
        "ViewOnly",      "CursorRow",   "DisableClipboard", "AlternativeKeybaord",
        "StaticText1",   "Notification"};
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(Top(order[i - 1]), Top(order[i])) << order[i - 1] << " above " << order[i];
    QWidget* notification = Child<QWidget>("Notification");
    EXPECT_LE(notification->mapTo(editor_.get(), QPoint(0, notification->height())).y(),
              Top("Save"))
        << "every row fits above the buttons";
}

TEST_F(TAddCardTest, RepeaterRowsTakeTheHostRowsPlace) {
    Open();
    // Taken before the switch as the reference for both directions: the ID row must land on this
    // height, and the host row must return to it.
    const int hostTop = Top("HostPort");
    Click("rbRepeater");
    EXPECT_TRUE(Child<QRadioButton>("rbRepeater")->isChecked());
    EXPECT_FALSE(Shows("HostPort"));
    EXPECT_TRUE(Shows("IDNumber"));
    EXPECT_TRUE(Shows("RepeaterPort"));
    EXPECT_EQ(Top("IDNumber"), hostTop) << "directly under the name";
    EXPECT_LT(Top("IDNumber"), Top("RepeaterPort"));
    EXPECT_LT(Top("RepeaterPort"), Top("UseEncryption"));
    QWidget* notification = Child<QWidget>("Notification");
    EXPECT_LE(notification->mapTo(editor_.get(), QPoint(0, notification->height())).y(),
              Top("Save"))
        << "the extra row still fits";

    Click("rbDirect");
    EXPECT_TRUE(Shows("HostPort"));
    EXPECT_FALSE(Shows("IDNumber"));
    EXPECT_FALSE(Shows("RepeaterPort"));
    EXPECT_EQ(Top("HostPort"), hostTop);

    // The arrow keys move the choice without a click.
    Child<QRadioButton>("rbRepeater")->setChecked(true);
    // setChecked sends no mouse event, so this fails if the rows were switched from a click
    // handler alone.
    EXPECT_FALSE(Shows("HostPort"));
    EXPECT_TRUE(Shows("IDNumber"));
    Child<QRadioButton>("rbDirect")->setChecked(true);
    EXPECT_TRUE(Shows("HostPort"));
    EXPECT_FALSE(Shows("RepeaterPort"));
}

TEST_F(TAddCardTest, EncryptionPluginFollowsItsTick) {
    Open();
    Click("UseEncryption");
    EXPECT_TRUE(Child<QComboBox>("Encryptions")->isEnabled());
    Click("UseEncryption");
    EXPECT_FALSE(Child<QComboBox>("Encryptions")->isEnabled());
}

TEST_F(TAddCardTest, SaveWithEmptyNameClosesAsCancelled) {
    // Three texts that normalise to an empty name: nothing, blanks, and control characters mixed
    // with a blank. The host is filled in each round, so that the name alone is the reason for not
    // saving.
    for (const QString& typed : {QString(), u"   "_qs, u" \t\x01"_qs}) {
        Open();
        Child("CustomName")->setText(typed);
        Child("HostPort")->setText(u"somewhere"_qs);
        Click("Save");
        // A dialog that is still open also reports Rejected, because that is the result's starting
        // value. The visibility check is what proves that it closed.
        EXPECT_FALSE(editor_->isVisible());
        EXPECT_EQ(editor_->result(), QDialog::Rejected);
        EXPECT_FALSE(QFile::exists(SettingsFile()))
            << "nothing written for \"" << typed.toStdString() << "\"";
    }
}

TEST_F(TAddCardTest, NameIsNormalisedEverywhere) {
    Open();
    Child("CustomName")->setText(u"  Office PC \t"_qs);
    // Both ends are trimmed and the blank between the words stays. SessionName gives the cleaned
    // name before anything is saved.
    EXPECT_EQ(editor_->SessionName(), u"Office PC"_qs);
    Click("Save");
    EXPECT_EQ(editor_->result(), QDialog::Accepted);
    // The whole list is compared, so a second section under the untrimmed name would fail. The
    // first save into a new file also brings the CorvistoViewer section, ahead of the session.
    EXPECT_EQ(StoredSections(), QStringList({u"CorvistoViewer"_qs, u"Office PC"_qs}));
    SessionRecord read;
    ASSERT_TRUE(ReadStored(u"Office PC"_qs, QString(), read));
    EXPECT_EQ(read.name, u"Office PC"_qs);
}

TEST_F(TAddCardTest, NewSessionIsSavedFieldByField) {
    Open();
    Child("CustomName")->setText(u"Full record"_qs);
    Child("Group")->setText(u" Berlin / / Floor 2 "_qs);
    Child("HostPort")->setText(u"10.1.2.3:5901"_qs);
    Click("rbRepeater");
    Child("IDNumber")->setText(u"ID:4711"_qs);
    Child("RepeaterPort")->setText(u"rep.example:5500"_qs);
    Child<QComboBox>("Encryptions")->setEditText(u"SecureVNC.dsm"_qs);
    Child("User")->setText(u"admin"_qs);
    Child("Password")->setText(u"sëcret"_qs);
    Child<QComboBox>("Encoders")->setCurrentIndex(4);
    Click("ViewOnly");
    Click("rbHideCursor");
    Click("DisableClipboard");
    Click("AlternativeKeybaord");
    Click("Save");
    ASSERT_EQ(editor_->result(), QDialog::Accepted);
    EXPECT_EQ(editor_->SessionName(), u"Full record"_qs);

    SessionRecord expected;
    expected.name = u"Full record"_qs;
    expected.host = u"10.1.2.3:5901"_qs; // hidden in repeater mode, saved all the same
    expected.repeater = u"rep.example:5500"_qs;
    expected.idNumber = u"ID:4711"_qs;
    expected.useRepeater = true;
    expected.encryptionPlugin = u"SecureVNC.dsm"_qs; // saved without its tick
    expected.useEncryption = false;
    expected.user = u"admin"_qs;
    expected.password = u"sëcret"_qs;
    expected.encoder = u"Tight"_qs;
    expected.viewOnly = true;
    expected.cursorType = 3;
    expected.disableClipboard = true;
    expected.alternativeKeybaord = true;
    expected.notification = u"Notification"_qs; // the default text
    expected.group = u"Berlin/Floor 2"_qs;      // in the form the dashboard's groups take
    SessionRecord read;
    ASSERT_TRUE(ReadStored(u"Full record"_qs, QString(), read));
    EXPECT_EQ(read, expected);
}

struct CursorCase {
    // Object name of the radio button to click before saving.
    const char* radio; // nullptr: none chosen
    qint32 cursorType;
};

void PrintTo(const CursorCase& c, std::ostream* out) {
    *out << (c.radio ? c.radio : "none") << " -> " << c.cursorType;
}

// Takes Open, Child and Click from the editor's fixture and adds GetParam, so each case runs with
// its own dialog and settings file.
class TAddCardCursorTest : public TAddCardTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(TAddCardCursorTest, CursorChoiceIsStoredAsItsNumber) {
    Open();
    Child("CustomName")->setText(u"Cursor"_qs);
    // The null case clicks nothing, which keeps the state in which no radio button is checked.
    if (GetParam().radio)
        Click(GetParam().radio);
    Click("Save");
    SessionRecord read;
    ASSERT_TRUE(ReadStored(u"Cursor"_qs, QString(), read));
    EXPECT_EQ(read.cursorType, GetParam().cursorType);
}

INSTANTIATE_TEST_SUITE_P(Choices, TAddCardCursorTest,
                         ::testing::Values(CursorCase{nullptr, 0}, // none chosen: 0, not 2
                                           CursorCase{"rbLocalCursor", 1},
                                           CursorCase{"rbRemoteCursor", 2},
                                           CursorCase{"rbHideCursor", 3}));

struct LoadedCursorCase {
    qint32 stored;
    const char* radio; // nullptr: none selected
    // Differs from stored where the stored number matches no choice: 4 selects nothing, and saving
    // with nothing selected writes 0.
    qint32 savedBack;
};

void PrintTo(const LoadedCursorCase& c, std::ostream* out) {
    *out << c.stored << " -> " << (c.radio ? c.radio : "none");
}

class TAddCardLoadedCursorTest : public TAddCardTest,
                                 public ::testing::WithParamInterface<LoadedCursorCase> {};

TEST_P(TAddCardLoadedCursorTest, StoredCursorTypeSelectsItsChoice) {
    Open();
    SessionRecord record = SampleRecord(u"Loaded"_qs);
    record.cursorType = GetParam().stored;
    // An optional tells a callback that was not called apart from one that handed over a record
    // whose cursorType is 0.
    std::optional<SessionRecord> storedBack;
    editor_->LoadSession(record, [&](const SessionRecord& saved) { storedBack = saved; });
    // All three buttons are checked each time, so a wrong extra choice fails too. With a null
    // radio the expected value is false for each of them. The std::string makes the comparison one
    // of contents and not of pointers.
    for (const char* radio : {"rbLocalCursor", "rbRemoteCursor", "rbHideCursor"})
        EXPECT_EQ(Child<QRadioButton>(radio)->isChecked(),
                  GetParam().radio && std::string(radio) == GetParam().radio)
            << radio;
    // Saved without touching the choice, so this is what an unknown number turns into when the
    // user just opens and saves: 2147483647 comes back as 0.
    Click("Save");
    ASSERT_TRUE(storedBack);
    EXPECT_EQ(storedBack->cursorType, GetParam().savedBack);
}

INSTANTIATE_TEST_SUITE_P(Values, TAddCardLoadedCursorTest,
                         ::testing::Values(LoadedCursorCase{0, nullptr, 0}, // none chosen
                                           LoadedCursorCase{1, "rbLocalCursor", 1},
                                           LoadedCursorCase{2, "rbRemoteCursor", 2},
                                           LoadedCursorCase{3, "rbHideCursor", 3},
                                           LoadedCursorCase{4, nullptr, 0},  // unknown
                                           LoadedCursorCase{-1, nullptr, 0}, // negative
                                           LoadedCursorCase{2147483647, nullptr, 0}));

TEST_F(TAddCardTest, ASessionThroughAnSshGatewayIsSavedAndLoaded) {
    Open();
    EXPECT_FALSE(Child<QCheckBox>("ThroughSsh")->isChecked());
    EXPECT_FALSE(Child("SshGateway")->isEnabled()) << "the gateway is asked for once ticked";
    EXPECT_EQ(Child("SshGateway")->placeholderText(), u"SSH gateway"_qs);
    EXPECT_EQ(Child<QCheckBox>("ThroughSsh")->text(), u"Through SSH"_qs);
    Child("CustomName")->setText(u"Behind SSH"_qs);
    Child("HostPort")->setText(u"localhost:5901"_qs);
    Click("ThroughSsh");
    EXPECT_TRUE(Child("SshGateway")->isEnabled());
    Child("SshGateway")->setText(u"alice@127.0.0.1:2222"_qs);
    Click("Save");
    ASSERT_EQ(editor_->result(), QDialog::Accepted);
    SessionRecord read;
    ASSERT_TRUE(ReadStored(u"Behind SSH"_qs, QString(), read));
    EXPECT_TRUE(read.throughSsh);
    EXPECT_EQ(read.sshGateway, u"alice@127.0.0.1:2222"_qs);
    EXPECT_EQ(read.host, u"localhost:5901"_qs);

    editor_ = std::make_unique<TAddCard>(nullptr, QString());
    editor_->LoadSession(read, [](const SessionRecord&) {});
    editor_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_.get()));
    EXPECT_TRUE(Child<QCheckBox>("ThroughSsh")->isChecked());
    EXPECT_TRUE(Child("SshGateway")->isEnabled()) << "ThroughSshClick ran";
    EXPECT_EQ(Child("SshGateway")->text(), read.sshGateway);
}

TEST_F(TAddCardTest, AGatewayThatCannotBeUsedIsRefusedWithTheDialogKept) {
    struct Row {
        const char* why;
        bool repeater;
        QString gateway;
        QString said;
    };
    const Row rows[] = {
        {"a repeater session cannot go through a gateway", true, u"127.0.0.1"_qs,
         u"A repeater session cannot go through an SSH gateway"_qs},
        {"an empty gateway", false, QString(), u"The SSH gateway is not of the form"_qs},
        {"a gateway ssh would take for an option", false, u"-oProxyCommand=sh"_qs,
         u"The SSH gateway is not of the form"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Open();
        Child("CustomName")->setText(u"Refused"_qs);
        if (row.repeater)
            Click("rbRepeater");
        Click("ThroughSsh");
        Child("SshGateway")->setText(row.gateway);
        QString shown;
        const ModalWatcher watcher = ModalWatcher::ClosingMessageBox(shown);
        Click("Save");
        EXPECT_TRUE(watcher.Fired());
        EXPECT_TRUE(shown.startsWith(row.said)) << shown.toStdString();
        EXPECT_NE(editor_->result(), QDialog::Accepted);
        EXPECT_TRUE(editor_->isVisible());
        EXPECT_FALSE(QFile::exists(SettingsFile()));
    }
    // Unticked, the same texts are kept as typed, as every other text is.
    Open();
    Child("CustomName")->setText(u"Kept"_qs);
    Click("rbRepeater");
    Child("SshGateway")->setText(u"-not a gateway"_qs);
    Click("Save");
    ASSERT_EQ(editor_->result(), QDialog::Accepted);
    SessionRecord read;
    ASSERT_TRUE(ReadStored(u"Kept"_qs, QString(), read));
    EXPECT_FALSE(read.throughSsh);
    EXPECT_EQ(read.sshGateway, u"-not a gateway"_qs);
}

TEST_F(TAddCardTest, EditModeFillsTheControlsAndLocksTheName) {
    // Filled before it is shown, as imgSettingsClick does.
    editor_ = std::make_unique<TAddCard>(nullptr, QString());
    SessionRecord record = SampleRecord(u"Existing"_qs, 2);
    record.group = u"Site 2/Floor 1"_qs;
    record.useRepeater = true;
    record.useEncryption = true;
    record.cursorType = 1;
    editor_->LoadSession(record, [](const SessionRecord&) {});
    editor_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_.get()));
    EXPECT_TRUE(editor_->IsEditMode());
    EXPECT_EQ(editor_->windowTitle(), u"New session"_qs);
    EXPECT_EQ(Child<QLabel>("lblTitle")->text(), u"New session"_qs);
    EXPECT_FALSE(Child("CustomName")->isEnabled());
    EXPECT_EQ(Child("CustomName")->text(), u"Existing"_qs);
    EXPECT_EQ(Child("HostPort")->text(), record.host);
    EXPECT_EQ(Child("RepeaterPort")->text(), record.repeater);
    EXPECT_EQ(Child("IDNumber")->text(), record.idNumber);
    EXPECT_TRUE(Child<QRadioButton>("rbRepeater")->isChecked());
    EXPECT_FALSE(Shows("HostPort")) << "rbRepeaterClick ran";
    EXPECT_TRUE(Shows("IDNumber"));
    EXPECT_EQ(Child<QComboBox>("Encryptions")->currentText(), record.encryptionPlugin);
    EXPECT_TRUE(Child<QComboBox>("Encryptions")->isEnabled()) << "UseEncryptionClick ran";
    EXPECT_EQ(Child("User")->text(), record.user);
    EXPECT_EQ(Child("Password")->text(), record.password);
    EXPECT_EQ(Child("Password")->displayText(), QString(record.password.size(), u'*'));
    EXPECT_EQ(Child<QComboBox>("Encoders")->currentText(), record.encoder);
    EXPECT_EQ(Child<QCheckBox>("ViewOnly")->isChecked(), record.viewOnly);
    EXPECT_TRUE(Child<QRadioButton>("rbLocalCursor")->isChecked());
    EXPECT_EQ(Child<QCheckBox>("DisableClipboard")->isChecked(), record.disableClipboard);
    EXPECT_EQ(Child<QCheckBox>("AlternativeKeybaord")->isChecked(), record.alternativeKeybaord);
    EXPECT_EQ(Child("Notification")->text(), record.notification);
    EXPECT_EQ(Child("Group")->text(), record.group);
}

TEST_F(TAddCardTest, EditModeSaveHandsTheRecordToTheCard) {
    Open();
    // Seed 3 uses neither repeater nor encryption but still carries their texts, so the test also
    // shows that unused fields survive an edit.
    SessionRecord record = SampleRecord(u"Edit me"_qs, 3);
    record.name = u"Edit me  "_qs; // shown and saved without the trailing blanks
    // Counted, and not just flagged, so that a callback that ran twice would fail.
    int calls = 0;
    SessionRecord storedBack;
    editor_->LoadSession(record, [&](const SessionRecord& saved) {
        ++calls;
        storedBack = saved;
    });
    EXPECT_EQ(Child("CustomName")->text(), u"Edit me"_qs);
    Child("User")->setText(u"someone else"_qs);
    Click("Save");
    ASSERT_EQ(editor_->result(), QDialog::Accepted);
    EXPECT_EQ(calls, 1);
    // Starts as a copy of the loaded record: apart from the trimmed name and the typed user, each
    // field must come back as it went in.
    SessionRecord expected = record;
    expected.name = u"Edit me"_qs;
    expected.user = u"someone else"_qs;
    EXPECT_EQ(storedBack, expected);
    SessionRecord read;
    // The callback and the file must agree, since the card goes on showing what the callback gave
    // it.
    ASSERT_TRUE(ReadStored(u"Edit me"_qs, QString(), read));
    EXPECT_EQ(read, expected);
}

TEST_F(TAddCardTest, CancelWritesNothing) {
    Open();
    SessionRecord record = SampleRecord(u"Cancelled"_qs);
    bool called = false;
    // The callback is what changes the card's copy, so it must stay silent when the editor is
    // cancelled.
    editor_->LoadSession(record, [&](const SessionRecord&) { called = true; });
    Child("HostPort")->setText(u"not saved"_qs);
    Click("BackButton");
    EXPECT_EQ(editor_->result(), QDialog::Rejected);
    EXPECT_FALSE(called);
    // The file must not exist at all: even opening the editor and loading a session into it may
    // not create one.
    EXPECT_FALSE(QFile::exists(SettingsFile()));
}

TEST_F(TAddCardTest, EscapeCancelsAndEnterSaves) {
    Open();
    Child("CustomName")->setText(u"Keyboard"_qs);
    // The keys go to a line edit and not to the dialog, so this also shows that the field passes
    // them on.
    QTest::keyClick(Child("HostPort"), Qt::Key_Escape);
    EXPECT_EQ(editor_->result(), QDialog::Rejected);
    EXPECT_FALSE(editor_->isVisible());

    // Escape has closed the first dialog, so a second one is needed. The same name can be used
    // again because the first was not saved.
    Open();
    Child("CustomName")->setText(u"Keyboard"_qs);
    QTest::keyClick(Child("HostPort"), Qt::Key_Return);
    EXPECT_EQ(editor_->result(), QDialog::Accepted) << "Save is the default button";
    EXPECT_TRUE(StoredSections().contains(u"Keyboard"_qs));
}

TEST_F(TAddCardTest, TabOrderFollowsTheForm) {
    Open();
    // The main column top to bottom (a hidden field is passed over, so the repeater fields follow
    // the name as they stand under it), then the connection choice beside it, then the bottom row
    // from the left.
    const QStringList expected{u"CustomName"_qs,
                               u"Group"_qs,
                               u"HostPort"_qs,
                               u"IDNumber"_qs,
                               u"RepeaterPort"_qs,
                               u"ThroughSsh"_qs,
                               u"SshGateway"_qs,
                               u"UseEncryption"_qs,
                               u"Encryptions"_qs,
                               u"User"_qs,
                               u"Password"_qs,
                               u"Encoders"_qs,
                               u"ViewOnly"_qs,
                               u"rbLocalCursor"_qs,
                               u"rbRemoteCursor"_qs,
                               u"rbHideCursor"_qs,
                               u"DisableClipboard"_qs,
                               u"AlternativeKeybaord"_qs,
                               u"Notification"_qs,
                               u"rbDirect"_qs,
                               u"rbRepeater"_qs,
                               u"BackButton"_qs,
                               u"Save"_qs};
    QStringList chain;
    QWidget* widget = Child<QWidget>("CustomName");
    for (int i = 0; i < 200 && chain.size() < expected.size();
         ++i, widget = widget->nextInFocusChain())
        if (expected.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain.append(widget->objectName());
    EXPECT_EQ(chain, expected);
    ASSERT_NE(editor_->focusWidget(), nullptr);
    EXPECT_EQ(editor_->focusWidget()->objectName(), u"CustomName"_qs) << "the name comes first";
}

TEST_F(TAddCardTest, MasterPasswordGivenAtConstructionEnciphers) {
    Open(u"master"_qs);
    Child("CustomName")->setText(u"Protected"_qs);
    Child("HostPort")->setText(u"secret.example"_qs);
    Click("Save");
    ASSERT_EQ(editor_->result(), QDialog::Accepted);
    SessionRecord read;
    // Without the password and with a wrong one the read must fail outright, and not return
    // garbled text as success.
    EXPECT_FALSE(ReadStored(u"Protected"_qs, QString(), read));
    EXPECT_FALSE(ReadStored(u"Protected"_qs, u"other"_qs, read));
    ASSERT_TRUE(ReadStored(u"Protected"_qs, u"master"_qs, read));
    EXPECT_EQ(read.host, u"secret.example"_qs);
    const QString file = QString::fromUtf8(ReadBytes(SettingsFile()));
    EXPECT_FALSE(file.contains(u"secret.example"_qs));
    // The field is 2048 hex digits, which is 1024 bytes, although the host has 14 characters. The
    // pattern accepts either line ending.
    EXPECT_TRUE(file.contains(QRegularExpression(u"\nhost=[0-9A-F]{2048}\r?\n"_qs)));
    // Flags stay readable: viewOnly is a plain 0 even in a session saved under a master password.
    EXPECT_TRUE(file.contains(QRegularExpression(u"\nviewOnly=0\r?\n"_qs)));
}

TEST_F(TAddCardTest, EveryTextFieldHoldsAtMost1015Characters) {
    Open(u"master"_qs);
    const QString tooLong(1100, u'\u00e9'); // one byte each in the file's code page
    const QString fits(1015, u'\u00e9');
    for (const char* name : {"CustomName", "HostPort", "IDNumber", "RepeaterPort", "User",
                             "Password", "Notification"}) {
        EXPECT_EQ(Child(name)->maxLength(), 1015) << name;
        // setText cuts at the limit, so 1100 characters become the first 1015.
        Child(name)->setText(tooLong);
        EXPECT_EQ(Child(name)->text(), fits) << name;
    }
    // A disabled list takes no keys, so the plugin field has to be enabled before the typing
    // below.
    Click("UseEncryption");
    for (const char* name : {"Encryptions", "Encoders"}) {
        QLineEdit* edit = Child<QComboBox>(name)->lineEdit();
        EXPECT_EQ(edit->maxLength(), 1015) << name;
        // Typed key by key, so the limit is checked for the keyboard as well as for setText above.
        QTest::keyClicks(edit, QString(1100, u'x'));
        EXPECT_EQ(edit->text().size(), 1015) << name;
    }
    // Every value of the longest length round-trips enciphered, the name too.
    Child("CustomName")->setText(QString(1015, u'n'));
    Child<QComboBox>("Encryptions")->setEditText(fits);
    Child<QComboBox>("Encoders")->setEditText(fits);
    Click("Save");
    ASSERT_EQ(editor_->result(), QDialog::Accepted);
    SessionRecord read;
    ASSERT_TRUE(ReadStored(QString(1015, u'n'), u"master"_qs, read));
    // The eight text fields are compared through pointers to avoid copies. The name is not among
    // them, because the read above already had to find the session by it.
    for (const QString* value :
         {&read.host, &read.repeater, &read.idNumber, &read.user, &read.password,
          &read.notification, &read.encryptionPlugin, &read.encoder})
        EXPECT_EQ(*value, fits);
}

TEST_F(TAddCardTest, FailedWriteIsShownOnceAndKeepsTheInput) {
    // /proc takes no new files, not even from root: the read finds no file, the write fails.
    const QString unwritable = u"/proc/corvisto-dashboard-test.INI"_qs;
    // Replaces the path set in SetUp, and must come before the save that uses it. TearDown clears
    // it like any other.
    SettingsManager::SetDefaultFileName(unwritable);
    Open();
    Child("CustomName")->setText(u"Unsaved"_qs);
    Child("HostPort")->setText(u"typed.example"_qs);
    int boxes = 0;
    QString shown;
    // Has to exist before SaveClick, which does not return until the box is closed.
    ModalWatcher watcher([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Leaves just the lambda, so another kind of window is reported here and the box counter
        // stays at 0.
        ASSERT_NE(box, nullptr);
        ++boxes;
        shown = box->text();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->parentWidget(), editor_.get()) << "shown over the editor";
        // Ends the box's modal loop and so lets SaveClick return to the checks below.
        box->done(0);
    });
    editor_->SaveClick();
    EXPECT_TRUE(watcher.Fired());
    EXPECT_EQ(boxes, 1);
    // The message must name the file, so that the user can tell which path could not be written.
    EXPECT_TRUE(shown.contains(unwritable)) << shown.toStdString();
    // An open editor with its fields intact lets the user try again without typing everything
    // anew.
    EXPECT_TRUE(editor_->isVisible()) << "the editor stays open";
    EXPECT_NE(editor_->result(), QDialog::Accepted);
    EXPECT_EQ(Child("CustomName")->text(), u"Unsaved"_qs);
    EXPECT_EQ(Child("HostPort")->text(), u"typed.example"_qs);
}

TEST_F(TAddCardTest, EditModeFailedWriteLeavesTheCardsCopy) {
    // An ordinary file takes the place of the folder in the settings path, so the path below it
    // cannot be opened.
    WriteBytes(PathOf(u"plain-file"_qs), "x");
    SettingsManager::SetDefaultFileName(PathOf(u"plain-file/corvisto-manager.INI"_qs));
    Open();
    bool called = false;
    // The callback runs after a successful write and not before it. Otherwise the card would show
    // values that are lost at the next start.
    editor_->LoadSession(SampleRecord(u"Edit fails"_qs),
                         [&](const SessionRecord&) { called = true; });
    ModalWatcher watcher([](QWidget* modal) { static_cast<QDialog*>(modal)->done(0); });
    Click("Save");
    EXPECT_TRUE(watcher.Fired());
    EXPECT_FALSE(called) << "the card's copy keeps what the file keeps";
    EXPECT_TRUE(editor_->isVisible());
}

TEST_F(TAddCardTest, NameTheFileCannotHoldIsShown) {
    Open();
    // A line break inside the name: the INI file cannot hold it as a section name.
    Child("CustomName")->setText(u"two\nlines"_qs);
    // Whether the line break survives depends on the QLineEdit in use, so the field is read back
    // first. Without the break the save would succeed and the checks below would not apply.
    if (Child("CustomName")->text() != u"two\nlines"_qs)
        GTEST_SKIP() << "this QLineEdit drops line breaks, so no such name can be typed";
    int boxes = 0;
    ModalWatcher watcher([&](QWidget* modal) {
        // Adds 1 for a message box and 0 for another dialog, but closes either, so that the click
        // on Save can return.
        boxes += qobject_cast<QMessageBox*>(modal) != nullptr;
        static_cast<QDialog*>(modal)->done(0);
    });
    Click("Save");
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(editor_->isVisible());
    EXPECT_FALSE(QFile::exists(SettingsFile()));
}

TEST_F(TAddCardTest, TextsAMasterPasswordCannotKeepAreRefusedByName) {
    struct Row {
        const char* field;
        QString text;
        QString named; // what the message must name
        QString characters;
    };
    // Each text mixes or avoids letters that can be kept, to show that the message lists exactly
    // those that cannot. From Łukasz it is the Ł alone; in пароль all six letters; in Grüße 😀 😀
    // the ü and ß pass and the face is listed once, as a whole pair of code units.
    const Row rows[] = {
        {"User", u"Łukasz"_qs, u"User"_qs, u"Ł"_qs},
        {"Password", u"пароль"_qs, u"Password"_qs, u"пароль"_qs},
        {"Notification", u"Grüße 😀 😀"_qs, u"Notification"_qs, u"😀"_qs}, // each once, whole
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        Open(u"master"_qs);
        // The ó in the name can be kept, so the message must name the row's field and not the
        // session name.
        Child("CustomName")->setText(u"Kraków"_qs);
        Child(row.field)->setText(row.text);
        QString shown;
        const ModalWatcher watcher = ModalWatcher::ClosingMessageBox(shown);
        Click("Save");
        EXPECT_TRUE(watcher.Fired());
        EXPECT_TRUE(shown.startsWith(row.named)) << shown.toStdString();
        // The refused characters come last, after a colon and a blank, so extra or repeated ones
        // would fail the check.
        EXPECT_TRUE(shown.endsWith(u": "_qs + row.characters)) << shown.toStdString();
        EXPECT_NE(editor_->result(), QDialog::Accepted);
        EXPECT_TRUE(editor_->isVisible());
        // Refused as a whole: one text that cannot be kept leaves nothing of the session in the
        // file.
        EXPECT_FALSE(QFile::exists(SettingsFile()));
    }
    // Without a master password the same texts are stored as they are.
    Open();
    Child("CustomName")->setText(u"Kraków"_qs);
    Child("User")->setText(u"Łukasz"_qs);
    Click("Save");
    ASSERT_EQ(editor_->result(), QDialog::Accepted);
    SessionRecord read;
    // Read back without a password too, since the session was saved without one. The name and the
    // user keep their letters.
    ASSERT_TRUE(ReadStored(u"Kraków"_qs, {}, read));
    EXPECT_EQ(read.user, u"Łukasz"_qs);
}

} // namespace
