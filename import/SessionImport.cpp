#include "SessionImport.h"

#include "ImportPlan.h"
#include "ImportReader.h"
#include "SettingsManager.h"
#include "TImportDialog.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

SessionImport::SessionImport(QWidget* parent, QString masterPassword)
    : parent_(parent)
    , masterPassword_(std::move(masterPassword)) {}

bool SessionImport::AskPasswordOf(const QString& fileName, QString& password) const {
    if (askPassword_)
        return askPassword_(fileName, password);
    bool ok = false;
    password =
        QInputDialog::getText(parent_, QObject::tr("Import sessions"),
                              QObject::tr("%1 is protected by a password of its own. Its password:")
                                  .arg(QFileInfo(fileName).fileName()),
                              QLineEdit::Password, {}, &ok);
    return ok;
}

std::vector<SessionRecord> SessionImport::Run(const QStringList& files) {
    std::vector<ImportEntry> entries;
    QStringList failures;
    for (const QString& file : files) {
        QString filePassword;
        ImportReader::Result read = ImportReader::Read(file);
        while (read.needsPassword && AskPasswordOf(file, filePassword))
            read = ImportReader::Read(file, filePassword);
        if (!read.batch.failure.isEmpty())
            failures.append(read.batch.failure);
        for (ImportEntry& entry : read.batch.entries)
            entries.push_back(std::move(entry));
    }
    try {
        SettingsManager settings;
        QStringList stored;
        settings.ListSections(stored);
        ImportPlan plan(std::move(entries), stored, !masterPassword_.isEmpty());
        TImportDialog dialog(parent_, plan, failures);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        std::vector<SessionRecord> records = plan.Records();
        settings.WriteSessions(records, masterPassword_);
        return records;
    } catch (const std::exception& error) {
        QMessageBox::critical(parent_, QObject::tr("Import sessions"),
                              QString::fromLocal8Bit(error.what()));
        return {};
    }
}
