#pragma once

#include "FileTransferProxy.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The remote side's files, one folder at a time: open folders, fetch a file into a local folder
// of the user's choice, send a local file into the folder shown. One transfer at a time, which
// can be cancelled; closing the dialog cancels it too. The viewer carries each out.
class FileTransferDialog : public QDialog {
    Q_OBJECT
public:
    // session outlives the dialog.
    FileTransferDialog(FileTransferProxy& session, const QString& name, QWidget* parent);

private:
    void Open(const QByteArray& folder);
    void OnListed(const QByteArray& folder, const QList<FileTransferProtocol::Entry>& entries);
    void OnActivated(QTreeWidgetItem* item);
    void FetchSelected();
    void SendFile();
    void OnProgress(qint64 done, qint64 total);
    void OnFinished(bool succeeded, const QString& text);
    void UpdateButtons();

    FileTransferProxy& session_;
    QByteArray folder_;
    // Asked for and not yet shown.
    QByteArray opening_;
    QString localFolder_;
    // Sent files show in the folder once it is listed again.
    bool relistAfterTransfer_ = false;

    QLineEdit* path_;
    QPushButton* up_;
    QPushButton* refresh_;
    QTreeWidget* list_;
    QPushButton* fetch_;
    QPushButton* send_;
    QPushButton* cancel_;
    QProgressBar* progress_;
    QLabel* status_;
};
