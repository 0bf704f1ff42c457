#include "TPasswordDialog.h"

#include "ChildOf.h"
#include "ModalWatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const QString SetInfo = u"After setting a password the ini file is encrypted, the file can't be "
                        u"unencrypted without the proper password."_qs;

template <typename T> T& Child(const QWidget& parent, const char* name) {
    T* child = ChildOf<T>(parent, name);
    if (child == nullptr) {
        throw std::runtime_error(std::string("no control named ") + name);
    }
    return *child;
}

enum class Field { Old, New, New2 };

QLineEdit& Edit(const QWidget& dialog, Field field) {
    const char* const names[] = {"EditOldPass", "EditNewPass", "EditNewPass2"};
    return Child<QLineEdit>(dialog, names[static_cast<int>(field)]);
}

QPushButton& ButtonOK(const QWidget& dialog) {
    return Child<QPushButton>(dialog, "ButtonOK");
}

// Shown and active, as the user meets it: focus and key handling are only real in that state.
void ShowActive(TPasswordDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
    return row.param.name;
}

QRect GeometryIn(const QWidget& dialog, const QWidget& control) {
    return {control.mapTo(&dialog, QPoint(0, 0)), control.size()};
}

struct ModeCase {
    const char* name;
    PasswordDialogMode mode;
    bool oldShown;
    bool new2Shown;
    QString info; // empty: InfoText hidden
    QString okCaption;
    bool okAtFirst;
    Field firstFocus;
    QString newHint;
};

class TPasswordDialogModes : public ::testing::TestWithParam<ModeCase> {};

const ModeCase modeCases[] = {
    {"Change", pmChange, true, true, u"Enter the old and new password to change."_qs,
     u"Change password"_qs, false, Field::Old, u"New password"_qs},
    {"Set", pmSet, false, true, SetInfo, u"Set password"_qs, false, Field::New, u"New password"_qs},
    // The start-up prompt takes any entry; an empty one fails the caller's check. It asks for the
    // password in force, not a new one.
    {"Enter", pmEnter, false, false, QString(), u"Enter password"_qs, true, Field::New,
     u"Master password"_qs},
};

TEST_P(TPasswordDialogModes, ShowsTheControlsAndTextsOfItsMode) {
    const ModeCase& c = GetParam();
    TPasswordDialog dialog(nullptr, c.mode);
    ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));

    EXPECT_EQ(dialog.windowTitle(), u"Corvisto Manager"_qs);
    EXPECT_EQ(Edit(dialog, Field::Old).isVisible(), c.oldShown);
    EXPECT_TRUE(Edit(dialog, Field::New).isVisible());
    EXPECT_EQ(Edit(dialog, Field::New2).isVisible(), c.new2Shown);
    EXPECT_EQ(Edit(dialog, Field::New).placeholderText(), c.newHint);
    const QLabel& info = Child<QLabel>(dialog, "InfoText");
    EXPECT_EQ(info.isVisible(), !c.info.isEmpty());
    if (!c.info.isEmpty()) {
        EXPECT_EQ(info.text(), c.info);
    }

    const QPushButton& ok = ButtonOK(dialog);
    const QPushButton& cancel = Child<QPushButton>(dialog, "Button2");
    EXPECT_EQ(ok.text(), c.okCaption);
    EXPECT_EQ(ok.isEnabled(), c.okAtFirst);
    EXPECT_TRUE(ok.isDefault());
    EXPECT_EQ(cancel.text(), u"Cancel"_qs);
    EXPECT_TRUE(cancel.isVisible());
    EXPECT_FALSE(cancel.isDefault());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), &Edit(dialog, c.firstFocus));
}

// Every row keeps its designed margins, a hidden row takes its margins with it, and the fixed-size
// form ends right below the buttons' panel.
TEST_P(TPasswordDialogModes, StacksTheVisibleRowsWithoutGaps) {
    const ModeCase& c = GetParam();
    TPasswordDialog dialog(nullptr, c.mode);
    ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));

    struct Row {
        const char* name;
        int above;
        int below;
        int height; // 0: as high as its wrapped text, at least 23
    };
    const Row rows[] = {{"EditOldPass", 16, 4, 27},
                        {"EditNewPass", 16, 4, 27},
                        {"EditNewPass2", 16, 4, 27},
                        {"InfoText", 16, 8, 0},
                        {"ButtonRemove", 8, 0, 35}};
    int y = 0;
    int shown = 0;
    for (const Row& row : rows) {
        const QWidget& control = Child<QWidget>(dialog, row.name);
        if (!control.isVisible()) {
            continue;
        }
        ++shown;
        const QRect g = GeometryIn(dialog, control);
        y += row.above;
        EXPECT_EQ(g.top(), y) << row.name;
        EXPECT_EQ(g.left(), 24) << row.name;
        EXPECT_EQ(g.width(), 469) << row.name;
        if (row.height != 0) {
            EXPECT_EQ(g.height(), row.height) << row.name;
        } else {
            EXPECT_GE(g.height(), 23) << row.name;
        }
        y += g.height() + row.below;
    }
    // "Remove protection" goes with the old password: only a password in force can be removed.
    EXPECT_EQ(shown, 1 + 2 * int(c.oldShown) + int(c.new2Shown) + int(!c.info.isEmpty()));

    const QWidget& panel = Child<QWidget>(dialog, "Panel1");
    EXPECT_EQ(GeometryIn(dialog, panel), QRect(0, y, 517, 59));
    EXPECT_EQ(dialog.size(), QSize(517, y + 59));
    EXPECT_EQ(dialog.minimumSize(), dialog.size());
    EXPECT_EQ(dialog.maximumSize(), dialog.size());

    // 128 pixels wide unless the caption needs more in the font that stands in for Segoe UI.
    const QPushButton& okButton = ButtonOK(dialog);
    const QPushButton& cancelButton = Child<QPushButton>(dialog, "Button2");
    const int okWidth = std::max(128, okButton.sizeHint().width());
    const int cancelWidth = std::max(128, cancelButton.sizeHint().width());
    const QRect ok = GeometryIn(panel, okButton);
    EXPECT_EQ(ok, QRect(517 - 24 - okWidth, 16, okWidth, 35));
    EXPECT_EQ(GeometryIn(panel, cancelButton),
              QRect(ok.left() - 48 - cancelWidth, 16, cancelWidth, 35));

    const QRect screen = dialog.screen()->availableGeometry();
    EXPECT_LE((dialog.geometry().center() - screen.center()).manhattanLength(), 2);
}

INSTANTIATE_TEST_SUITE_P(, TPasswordDialogModes, ::testing::ValuesIn(modeCases),
                         CaseName<ModeCase>);

// The tick "Remember in the keyring" shows only where the caller offers it, at the start-up
// prompt, and counts only when it was shown and ticked as OK was pressed.
TEST(TPasswordDialog, TheStartUpPromptOffersRememberingAndANoteOnlyWhenAsked) {
    for (PasswordDialogMode mode : {pmChange, pmSet, pmEnter}) {
        TPasswordDialog dialog(nullptr, mode);
        ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));
        EXPECT_FALSE(Child<QCheckBox>(dialog, "chkRemember").isVisible()) << mode;
    }
    const struct {
        const char* why;
        bool offered;
        bool ticked;
        bool ok;
        bool remember;
    } rows[] = {
        {"offered, ticked, OK", true, true, true, true},
        {"offered, not ticked", true, false, true, false},
        {"offered, ticked, then cancelled", true, true, false, false},
        {"not offered, though ticked behind the scenes", false, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        TPasswordDialog dialog(nullptr, pmEnter);
        if (row.offered) {
            dialog.OfferRemember();
            dialog.ShowNote(u"Why the prompt shows."_qs);
        }
        ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));
        auto& tick = Child<QCheckBox>(dialog, "chkRemember");
        EXPECT_EQ(tick.isVisible(), row.offered);
        EXPECT_EQ(tick.text(), u"Remember in the keyring"_qs);
        const QLabel& note = Child<QLabel>(dialog, "InfoText");
        EXPECT_EQ(note.isVisible(), row.offered);
        if (row.offered) {
            EXPECT_EQ(note.text(), u"Why the prompt shows."_qs);
            // Between the note and the buttons, and the fixed-size form grows by its row.
            EXPECT_GT(GeometryIn(dialog, tick).top(), GeometryIn(dialog, note).bottom());
            EXPECT_LT(GeometryIn(dialog, tick).bottom(),
                      GeometryIn(dialog, Child<QWidget>(dialog, "Panel1")).top());
            EXPECT_EQ(dialog.minimumSize(), dialog.size());
        }
        tick.setChecked(row.ticked);
        Edit(dialog, Field::New).setText(u"pw"_qs);
        Child<QPushButton>(dialog, row.ok ? "ButtonOK" : "Button2").click();
        EXPECT_EQ(dialog.Remember(), row.remember);
    }
}

TEST(TPasswordDialog, PasswordFieldsMaskTheirTextAndKeepItFromInputMethods) {
    TPasswordDialog dialog(nullptr, pmChange);
    ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));

    const struct {
        Field field;
        QString placeholder;
    } fields[] = {{Field::Old, u"Old password"_qs},
                  {Field::New, u"New password"_qs},
                  {Field::New2, u"New password again"_qs}};
    for (const auto& f : fields) {
        QLineEdit& edit = Edit(dialog, f.field);
        EXPECT_EQ(edit.placeholderText(), f.placeholder);
        EXPECT_EQ(edit.echoMode(), QLineEdit::Password) << f.placeholder.toStdString();
        const Qt::InputMethodHints secret =
            Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
        EXPECT_EQ(edit.inputMethodHints() & secret, secret) << f.placeholder.toStdString();
        EXPECT_EQ(edit.font().pixelSize(), 14) << f.placeholder.toStdString();

        QTest::keyClicks(&edit, u"pw1"_qs);
        EXPECT_EQ(edit.text(), u"pw1"_qs);
        EXPECT_EQ(edit.displayText(), u"***"_qs) << f.placeholder.toStdString();
    }
    EXPECT_EQ(Child<QLabel>(dialog, "InfoText").font().pixelSize(), 14);
    EXPECT_EQ(ButtonOK(dialog).font().pixelSize(), 14);
}

// One keystroke sequence per case, typed into the shown dialog; after each step the button must be
// in the stated state. "\b" is the Backspace key.
struct Step {
    Field field;
    const char* keys;
    bool enabledAfter;
};

struct EnablingCase {
    const char* name;
    PasswordDialogMode mode;
    std::vector<Step> steps;
};

class TPasswordDialogEnabling : public ::testing::TestWithParam<EnablingCase> {};

const EnablingCase enablingCases[] = {
    {"SetFirstFieldOnly", pmSet, {{Field::New, "secret", false}}},
    {"SetSameTextInBoth", pmSet, {{Field::New, "secret", false}, {Field::New2, "secret", true}}},
    {"SetSecondFieldFirst", pmSet, {{Field::New2, "secret", false}, {Field::New, "secret", true}}},
    // Changing either field after they matched: longer, then shorter, then equal again.
    {"SetFieldsDrifting",
     pmSet,
     {{Field::New, "pw", false},
      {Field::New2, "pw", true},
      {Field::New, "x", false},
      {Field::New2, "x", true},
      {Field::New2, "\b", false},
      {Field::New, "\b", true}}},
    // Equal again, but empty.
    {"SetBothErased",
     pmSet,
     {{Field::New, "a", false},
      {Field::New2, "a", true},
      {Field::New, "\b", false},
      {Field::New2, "\b", false}}},
    {"SetLetterCase", pmSet, {{Field::New, "Secret", false}, {Field::New2, "secret", false}}},
    {"ChangeWithEmptyOldField", pmChange, {{Field::New, "new", false}, {Field::New2, "new", true}}},
    {"ChangeIgnoresOldField",
     pmChange,
     {{Field::Old, "old", false},
      {Field::New, "n", false},
      {Field::New2, "n", true},
      {Field::Old, "\b\b\b", true}}},
    {"ChangeLetterCase", pmChange, {{Field::New, "ABC", false}, {Field::New2, "abc", false}}},
    {"EnterAnyText", pmEnter, {{Field::New, "x", true}, {Field::New, "\b", true}}},
};

TEST_P(TPasswordDialogEnabling, ButtonOKFollowsTheNewPasswordFields) {
    const EnablingCase& c = GetParam();
    TPasswordDialog dialog(nullptr, c.mode);
    ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));

    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        QLineEdit& edit = Edit(dialog, step.field);
        const qsizetype before = edit.text().size();
        QTest::keyClicks(&edit, QString::fromLatin1(step.keys));
        ASSERT_NE(edit.text().size(), before) << "step " << i << " typed nothing";
        EXPECT_EQ(ButtonOK(dialog).isEnabled(), step.enabledAfter) << "after step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(, TPasswordDialogEnabling, ::testing::ValuesIn(enablingCases),
                         CaseName<EnablingCase>);

enum class Finish { ClickOK, EnterKey, ClickCancel, EscapeKey, CloseBox };

struct FinishCase {
    const char* name;
    PasswordDialogMode mode;
    const char* oldKeys;
    const char* newKeys;
    const char* new2Keys;
    Finish finish;
    int result;
    QString newPassword;
    QString oldPassword;
};

class TPasswordDialogFinish : public ::testing::TestWithParam<FinishCase> {};

const FinishCase finishCases[] = {
    {"ChangeByClick", pmChange, "old", "new", "new", Finish::ClickOK, QDialog::Accepted, u"new"_qs,
     u"old"_qs},
    // The caller compares the old password exactly; it comes back as typed.
    {"ChangeKeepsLetterCase", pmChange, "Old", "New", "New", Finish::EnterKey, QDialog::Accepted,
     u"New"_qs, u"Old"_qs},
    {"SetByEnter", pmSet, "", "Secret", "Secret", Finish::EnterKey, QDialog::Accepted, u"Secret"_qs,
     QString()},
    {"EnterByClick", pmEnter, "", "pass word", "", Finish::ClickOK, QDialog::Accepted,
     u"pass word"_qs, QString()},
    {"EnterEmpty", pmEnter, "", "", "", Finish::EnterKey, QDialog::Accepted, QString(), QString()},
    {"ChangeCancelled", pmChange, "old", "new", "new", Finish::ClickCancel, QDialog::Rejected,
     QString(), QString()},
    {"SetEscaped", pmSet, "", "pw", "pw", Finish::EscapeKey, QDialog::Rejected, QString(),
     QString()},
    {"EnterClosed", pmEnter, "", "pw", "", Finish::CloseBox, QDialog::Rejected, QString(),
     QString()},
};

TEST_P(TPasswordDialogFinish, GivesThePasswordsOnlyAfterOK) {
    const FinishCase& c = GetParam();
    TPasswordDialog dialog(nullptr, c.mode);
    ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));

    QTest::keyClicks(&Edit(dialog, Field::Old), QString::fromLatin1(c.oldKeys));
    QTest::keyClicks(&Edit(dialog, Field::New), QString::fromLatin1(c.newKeys));
    QTest::keyClicks(&Edit(dialog, Field::New2), QString::fromLatin1(c.new2Keys));
    EXPECT_TRUE(dialog.NewPassword().isEmpty());
    EXPECT_TRUE(dialog.OldPassword().isEmpty());

    QLineEdit& lastTyped = Edit(dialog, c.mode == pmEnter ? Field::New : Field::New2);
    switch (c.finish) {
    case Finish::ClickOK:
        QTest::mouseClick(&ButtonOK(dialog), Qt::LeftButton);
        break;
    case Finish::EnterKey:
        QTest::keyClick(&lastTyped, Qt::Key_Return);
        break;
    case Finish::ClickCancel:
        QTest::mouseClick(&Child<QPushButton>(dialog, "Button2"), Qt::LeftButton);
        break;
    case Finish::EscapeKey:
        QTest::keyClick(&lastTyped, Qt::Key_Escape);
        break;
    case Finish::CloseBox:
        dialog.close();
        break;
    }

    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), c.result);
    EXPECT_EQ(dialog.NewPassword(), c.newPassword);
    EXPECT_EQ(dialog.OldPassword(), c.oldPassword);
}

INSTANTIATE_TEST_SUITE_P(, TPasswordDialogFinish, ::testing::ValuesIn(finishCases),
                         CaseName<FinishCase>);

TEST(TPasswordDialog, EnterWaitsWhileTheNewPasswordsDiffer) {
    TPasswordDialog dialog(nullptr, pmSet);
    ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));
    QLineEdit& again = Edit(dialog, Field::New2);
    QTest::keyClicks(&Edit(dialog, Field::New), u"secret"_qs);
    QTest::keyClicks(&again, u"secreT"_qs);

    QTest::keyClick(&again, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.NewPassword().isEmpty());

    QTest::keyClick(&again, Qt::Key_Backspace);
    QTest::keyClicks(&again, u"t"_qs);
    QTest::keyClick(&again, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.NewPassword(), u"secret"_qs);
}

// The way the main window uses the dialog: exec() runs its own modal loop until the user answers.
TEST(TPasswordDialog, ExecAnswersWithTheKeyThatClosedIt) {
    const struct {
        Qt::Key key;
        int result;
        QString newPassword;
    } cases[] = {{Qt::Key_Return, QDialog::Accepted, u"Secret"_qs},
                 {Qt::Key_Escape, QDialog::Rejected, QString()}};
    for (const auto& c : cases) {
        TPasswordDialog dialog(nullptr, pmEnter);
        QLineEdit& edit = Edit(dialog, Field::New);
        QTimer::singleShot(0, &dialog, [&] {
            QTest::keyClicks(&edit, u"Secret"_qs);
            QTest::keyClick(&edit, c.key);
        });
        // A dialog that ignores the keys fails here instead of hanging the run.
        QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(-1); });
        EXPECT_EQ(dialog.exec(), c.result);
        EXPECT_EQ(dialog.NewPassword(), c.newPassword);
    }
}

// The cipher keys on the password's Windows-1252 bytes, where every Cyrillic letter is '?'.
TEST(TPasswordDialog, ANewPasswordWindows1252CannotHoldIsRefused) {
    for (PasswordDialogMode mode : {pmSet, pmChange}) {
        SCOPED_TRACE(mode);
        TPasswordDialog dialog(nullptr, mode);
        ASSERT_NO_FATAL_FAILURE(ShowActive(dialog));
        Edit(dialog, Field::Old).setText(u"old"_qs);
        Edit(dialog, Field::New).setText(u"пароль1"_qs);
        Edit(dialog, Field::New2).setText(u"пароль1"_qs);
        QString shown;
        const ModalWatcher watcher = ModalWatcher::ClosingMessageBox(shown);
        QTest::mouseClick(&ButtonOK(dialog), Qt::LeftButton);
        EXPECT_TRUE(watcher.Fired());
        EXPECT_TRUE(shown.endsWith(u": пароль"_qs)) << shown.toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.NewPassword().isEmpty());

        Edit(dialog, Field::New).setText(u"Pässwörd€"_qs); // all in the code page
        Edit(dialog, Field::New2).setText(u"Pässwörd€"_qs);
        QTest::mouseClick(&ButtonOK(dialog), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.NewPassword(), u"Pässwörd€"_qs);
    }
}

} // namespace
