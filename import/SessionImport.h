#pragma once

#include "SessionRecord.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

// One import, from the files chosen (or dropped) to the one write: reads each file, asks for the
// password of an mRemoteNG file protected by one of its own, shows what was found
// (TImportDialog) and, after Import, writes every chosen session through one SettingsManager
// replacement of the file under the master password in force. A write that fails is shown to the
// user, and nothing is written.
//
// UI thread. AskPassword lets a test answer the file-password question; it returns false for
// Cancel.
class SessionImport {
public:
    using AskPassword = std::function<bool(const QString& fileName, QString& password)>;

    SessionImport(QWidget* parent, QString masterPassword);

    void SetAskPassword(AskPassword ask) { askPassword_ = std::move(ask); }

    // The sessions written, named as stored, in the order of the files; empty when nothing was.
    std::vector<SessionRecord> Run(const QStringList& files);

private:
    bool AskPasswordOf(const QString& fileName, QString& password) const;

    QWidget* parent_;
    QString masterPassword_;
    AskPassword askPassword_;
};
