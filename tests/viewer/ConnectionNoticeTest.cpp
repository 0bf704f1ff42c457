// The tab's notice as a widget: what its password prompt offers and what it hands on.
#include "ConnectionNotice.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(ConnectionNoticeTest, SavePasswordIsOfferedOnlyWhereTheSessionCanKeepIt) {
    struct Row {
        const char* why;
        bool savable;
        bool ticked;
        bool offered;
        bool saved;
    };
    const Row rows[] = {
        {"a saved session, ticked: stored", true, true, true, true},
        {"a saved session, not ticked: not stored", true, false, true, false},
        // A quick connection or a link has no record: a tick would promise what nothing keeps.
        {"an unsaved session: no tick to give", false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        QWidget panel;
        panel.resize(700, 500);
        panel.show();
        ConnectionNotice notice(&panel);
        QSignalSpy entered(&notice, &ConnectionNotice::PasswordEntered);
        notice.ShowPasswordPrompt(u"Authentication failed: Authentication failure"_qs, false, {},
                                  row.savable);
        auto* tick = notice.findChild<QCheckBox*>(u"chkSavePassword"_qs);
        ASSERT_NE(tick, nullptr);
        EXPECT_EQ(tick->isVisible(), row.offered);
        if (row.ticked)
            tick->click();
        notice.findChild<QLineEdit*>(u"edtPassword"_qs)->setText(u"typed"_qs);
        notice.findChild<QPushButton*>(u"btnConnect"_qs)->click();
        ASSERT_EQ(entered.count(), 1);
        EXPECT_EQ(entered.front().at(1).toString(), u"typed"_qs);
        EXPECT_EQ(entered.front().at(2).toBool(), row.saved);
    }
}

} // namespace
