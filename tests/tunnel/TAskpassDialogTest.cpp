#include "TAskpassDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Shows the dialog modally, as ssh's question is shown, and acts on it once it is up.
std::optional<QByteArray> Answer(SshQuestion::Kind kind, const QByteArray& prompt,
                                 const std::function<void(TAskpassDialog&)>& act) {
    SshQuestion question;
    question.kind = kind;
    question.prompt = QString::fromUtf8(prompt);
    TAskpassDialog dialog(nullptr, QStringLiteral("Lab <b>room</b>"), QStringLiteral("gw"),
                          question);
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        act(dialog);
    });
    dialog.exec();
    return dialog.TakeAnswer();
}

TEST(TAskpassDialogTest, AHostKeyIsLetInOnlyByAccept) {
    const QByteArray prompt = "ED25519 key fingerprint is SHA256:abc.\nAre you sure you want to "
                              "continue connecting (yes/no/[fingerprint])?";
    EXPECT_EQ(Answer(SshQuestion::Kind::HostKey, prompt,
                     [](TAskpassDialog& dialog) {
                         EXPECT_FALSE(dialog.Entry->isVisible());
                         EXPECT_EQ(dialog.AcceptButton->text(), QStringLiteral("Accept"));
                         QTest::mouseClick(dialog.AcceptButton, Qt::LeftButton);
                     }),
              QByteArray("yes"));
    // Escape, Enter on the default button and the window's closing all refuse.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        EXPECT_EQ(Answer(SshQuestion::Kind::HostKey, prompt,
                         [key](TAskpassDialog& dialog) { QTest::keyClick(&dialog, key); }),
                  QByteArray("no"))
            << key;
    }
    EXPECT_EQ(
        Answer(SshQuestion::Kind::HostKey, prompt, [](TAskpassDialog& dialog) { dialog.close(); }),
        QByteArray("no"));
}

TEST(TAskpassDialogTest, ASecretIsTypedHiddenAndCancelTellsSshNothing) {
    EXPECT_EQ(Answer(SshQuestion::Kind::Secret, "root@127.0.0.1's password:",
                     [](TAskpassDialog& dialog) {
                         EXPECT_EQ(dialog.Entry->echoMode(), QLineEdit::Password);
                         EXPECT_TRUE(dialog.Entry->hasFocus());
                         QTest::keyClicks(dialog.Entry, QStringLiteral("s3cret pass"));
                         QTest::keyClick(dialog.Entry, Qt::Key_Return);
                     }),
              QByteArray("s3cret pass"));
    EXPECT_EQ(Answer(SshQuestion::Kind::Secret, "Enter passphrase for key '/k':",
                     [](TAskpassDialog& dialog) {
                         QTest::keyClicks(dialog.Entry, QStringLiteral("typed"));
                         QTest::mouseClick(dialog.RefuseButton, Qt::LeftButton);
                     }),
              std::nullopt)
        << "Cancel tells ssh nothing";
}

TEST(TAskpassDialogTest, AConfirmationIsAllowedOrDenied) {
    EXPECT_EQ(Answer(SshQuestion::Kind::Confirm, "Allow use of key?",
                     [](TAskpassDialog& dialog) {
                         EXPECT_EQ(dialog.AcceptButton->text(), QStringLiteral("Allow"));
                         QTest::mouseClick(dialog.AcceptButton, Qt::LeftButton);
                     }),
              QByteArray());
    EXPECT_EQ(Answer(SshQuestion::Kind::Confirm, "Allow use of key?",
                     [](TAskpassDialog& dialog) {
                         EXPECT_EQ(dialog.RefuseButton->text(), QStringLiteral("Deny"));
                         QTest::mouseClick(dialog.RefuseButton, Qt::LeftButton);
                     }),
              std::nullopt);
}

TEST(TAskpassDialogTest, SshsWordsAndTheSessionsNameAreShownAsPlainText) {
    Answer(SshQuestion::Kind::Secret,
           "<a href='x'>Password</a> for <b>bob</b>:", [](TAskpassDialog& dialog) {
               EXPECT_EQ(dialog.Prompt->textFormat(), Qt::PlainText);
               EXPECT_EQ(dialog.Prompt->text(),
                         QStringLiteral("<a href='x'>Password</a> for <b>bob</b>:"));
               const auto* heading = dialog.findChild<QLabel*>(QStringLiteral("Heading"));
               ASSERT_NE(heading, nullptr);
               EXPECT_EQ(heading->textFormat(), Qt::PlainText);
               EXPECT_TRUE(heading->text().contains(QStringLiteral("Lab <b>room</b>")));
               dialog.reject();
           });
}

} // namespace
