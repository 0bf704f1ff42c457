#include "ModalWatcher.h"
#include "SessionImport.h"
#include "SettingsManager.h"
#include "TExportDialog.h"
#include "TempFiles.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class ExportImportTest : public TempFiles {
protected:
    void SetUp() override { SettingsManager::SetDefaultFileName(PathOf(u"first.INI"_qs)); }
    void TearDown() override { SettingsManager::SetDefaultFileName({}); }

    static SessionRecord Record(int seed) {
        SessionRecord r;
        r.name = QStringLiteral("Till %1, “front”").arg(seed);
        r.host = QStringLiteral("127.0.0.%1:59%1").arg(seed);
        r.repeater = u"127.0.0.9:5500"_qs;
        r.idNumber = u"ID:1234"_qs;
        r.useRepeater = seed % 2 == 0;
        r.user = u"jörg"_qs;
        r.password = QStringLiteral("geh€im %1").arg(seed);
        r.encoder = u"Tight"_qs;
        r.viewOnly = seed % 2 == 1;
        r.cursorType = seed % 4;
        r.notification = u"Hallo, \"Team\""_qs;
        r.group = u"Berlin/Floor 2"_qs;
        return r;
    }
};

TEST_F(ExportImportTest, TheChosenSessionsGoOutAndComeBackTheSame) {
    const QString password = u"Master"_qs;
    std::vector<SessionRecord> records{Record(1), Record(2), Record(3)};
    SettingsManager(PathOf(u"first.INI"_qs)).WriteSessions(records, password);

    TExportDialog dialog(nullptr, {records[0].name, records[1].name, records[2].name}, password);
    dialog.show();
    auto* list = dialog.findChild<QListWidget*>(u"lstSessions"_qs);
    ASSERT_EQ(list->count(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list->item(row)->checkState(), Qt::Checked) << "all are chosen at first";
    list->item(1)->setCheckState(Qt::Unchecked);
    auto* include = dialog.findChild<QCheckBox*>(u"IncludePasswords"_qs);
    for (const auto& [answer, kept] :
         {std::pair{u"Cancel"_qs, false}, std::pair{u"Include passwords"_qs, true}}) {
        bool asked = false;
        ModalWatcher watcher([&, answer = answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
            asked = true;
            for (QAbstractButton* choice : box->buttons())
                if (choice->text() == answer) {
                    choice->click();
                    return;
                }
            ADD_FAILURE() << "no button " << answer.toStdString();
        });
        include->click();
        EXPECT_TRUE(asked) << "the warning comes first";
        EXPECT_EQ(include->isChecked(), kept);
    }
    const QString csv = PathOf(u"out.csv"_qs);
    dialog.findChild<QLineEdit*>(u"edtFile"_qs)->setText(csv);
    dialog.ExportClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(QFile(csv).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions{})
        << "the file holds passwords: its owner's alone";

    // Imported into another settings file, without a master password.
    SettingsManager::SetDefaultFileName(PathOf(u"second.INI"_qs));
    ModalWatcher importDialog(
        [](QWidget* modal) { modal->findChild<QPushButton*>(u"btnImport"_qs)->click(); });
    const std::vector<SessionRecord> written = SessionImport(nullptr, {}).Run({csv});
    EXPECT_TRUE(importDialog.Fired());
    ASSERT_EQ(written.size(), 2u);
    SettingsManager second(PathOf(u"second.INI"_qs));
    for (const SessionRecord& record : {records[0], records[2]}) {
        SCOPED_TRACE(record.name.toStdString());
        ASSERT_TRUE(second.ReadSession(record.name, {}));
        EXPECT_TRUE(second.Session() == record);
    }
    EXPECT_FALSE(second.SessionExists(records[1].name)) << "the session left out";
}

TEST_F(ExportImportTest, PasswordsStayOutUnlessAskedFor) {
    std::vector<SessionRecord> records{Record(1)};
    SettingsManager(PathOf(u"first.INI"_qs)).WriteSessions(records, {});
    TExportDialog dialog(nullptr, {records[0].name}, {});
    dialog.findChild<QLineEdit*>(u"edtFile"_qs)->setText(PathOf(u"out.csv"_qs));
    dialog.ExportClick();
    const QByteArray csv = ReadBytes(PathOf(u"out.csv"_qs));
    EXPECT_TRUE(csv.contains("127.0.0.1"));
    EXPECT_FALSE(csv.contains("geh")) << csv.toStdString();
}

// Under a master password the import stores every text enciphered, and an entry holding
// characters Windows-1252 cannot keep is listed with them instead of being stored with '?'.
TEST_F(ExportImportTest, AnImportUnderAMasterPasswordEnciphersAndListsWhatItCannotKeep) {
    const QString master = u"Master"_qs;
    SettingsManager(PathOf(u"first.INI"_qs)).WriteSessions({Record(1)}, master);
    WriteBytes(PathOf(u"in.csv"_qs),
               "name,host,password,group\n"
               "Plain,127.0.0.2,s3cret,Berlin\n"
               "Greek,127.0.0.3,\xCF\x89mega,\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1\n");
    QString report;
    ModalWatcher importDialog([&](QWidget* modal) {
        report = modal->findChild<QPlainTextEdit*>(u"txtReport"_qs)->toPlainText();
        modal->findChild<QPushButton*>(u"btnImport"_qs)->click();
    });
    const std::vector<SessionRecord> written =
        SessionImport(nullptr, master).Run({PathOf(u"in.csv"_qs)});
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(report.contains(u"Greek: not imported: its password holds characters that cannot "
                                "be stored under a master password: ω"_qs))
        << report.toStdString();
    SettingsManager settings(PathOf(u"first.INI"_qs));
    EXPECT_FALSE(settings.ReadSession(u"Plain"_qs, {})) << "not readable without the password";
    ASSERT_TRUE(settings.ReadSession(u"Plain"_qs, master));
    EXPECT_EQ(settings.Session().password, u"s3cret"_qs);
    EXPECT_EQ(settings.Session().group, u"Berlin"_qs);
    EXPECT_FALSE(settings.SessionExists(u"Greek"_qs));
    EXPECT_FALSE(ReadBytes(PathOf(u"first.INI"_qs)).contains("s3cret"));
}

} // namespace
