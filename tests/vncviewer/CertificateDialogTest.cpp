// The question about a server certificate that nothing vouches for, as the user meets it: what it
// shows, which answer each way out of it gives, and that a hasty key press does not trust.
#include "CertificateDialog.h"

#include "ModalWatcher.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Answer = CertificateTrust::Answer;

CertificateTrust::Certificate Sample() {
    CertificateTrust::Certificate certificate;
    certificate.host = QStringLiteral("127.0.0.1");
    // Markup from the server must reach the user as the characters it is: rendered, it could
    // hide or counterfeit the fingerprint beside it.
    certificate.subject = QStringLiteral("CN=<b>127.0.0.1</b>,O=Lab & Co");
    certificate.issuer = QStringLiteral("CN=Corvisto Test CA");
    certificate.validFrom = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    certificate.validUntil = QDateTime(QDate(2027, 6, 7), QTime(8, 9, 10), Qt::UTC);
    certificate.sha256 = QStringLiteral("0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:"
                                        "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9");
    return certificate;
}

// The text the user reads: that of every visible label, plain text as it is drawn.
QString ShownText(QWidget* dialog) {
    QStringList shown;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const bool rich =
            label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (rich) {
            QTextDocument document;
            document.setHtml(label->text());
            shown << document.toPlainText();
        } else {
            shown << label->text();
        }
    }
    return shown.join(u'\n');
}

QPushButton* Button(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text().remove(u'&') == text)
            return button;
    }
    return nullptr;
}

// Runs the dialog, handing it to act once it shows; the dialog's answer.
Answer AskWith(const std::function<void(QMessageBox*)>& act) {
    QWidget parent;
    parent.show();
    bool shown = false;
    ModalWatcher watcher([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box";
        shown = true;
        act(box);
        // An answer that does not close the box would hang the test: it fails it instead.
        if (box->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            box->done(0);
        }
    });
    const Answer answer = CertificateDialog::Ask(Sample(), &parent);
    EXPECT_TRUE(shown) << "no dialog was shown";
    return answer;
}

TEST(CertificateDialogTest, ShowsWhatTheUserNeedsToDecide) {
    const CertificateTrust::Certificate certificate = Sample();
    QString shown;
    QStringList buttons;
    QString defaultButton;
    AskWith([&](QMessageBox* box) {
        shown = ShownText(box);
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->isVisible())
                buttons << button->text().remove(u'&');
            if (button->isDefault())
                defaultButton = button->text().remove(u'&');
        }
        box->done(0);
    });
    for (const QString& part : {certificate.host, certificate.subject, certificate.issuer,
                                certificate.sha256, certificate.validFrom.toString(Qt::ISODate),
                                certificate.validUntil.toString(Qt::ISODate)}) {
        EXPECT_TRUE(shown.contains(part)) << "missing " << part.toStdString() << " in:\n"
                                          << shown.toStdString();
    }
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Always trust", "Cancel", "Connect once"}));
    EXPECT_EQ(defaultButton, QStringLiteral("Cancel"));
}

TEST(CertificateDialogTest, EachWayOutGivesItsAnswer) {
    const auto click = [](const char* text) {
        return [text](QMessageBox* box) {
            QPushButton* button = Button(box, QString::fromLatin1(text));
            ASSERT_NE(button, nullptr) << "no button " << text;
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    const auto press = [](Qt::Key key) {
        return [key](QMessageBox* box) { QTest::keyClick(box, key); };
    };
    const struct {
        const char* why;
        std::function<void(QMessageBox*)> act;
        Answer answer;
    } rows[] = {
        {"the button for this connection alone", click("Connect once"), Answer::ConnectOnce},
        {"the button that keeps the key", click("Always trust"), Answer::AlwaysTrust},
        {"the button that refuses", click("Cancel"), Answer::Cancel},
        {"Escape refuses", press(Qt::Key_Escape), Answer::Cancel},
        {"Enter, pressed before reading, takes the default: refuse", press(Qt::Key_Return),
         Answer::Cancel},
        {"closing the window refuses", [](QMessageBox* box) { box->close(); }, Answer::Cancel},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AskWith(row.act), row.answer) << row.why;
    }
}

} // namespace
