#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class TExportDialog;
}

// Export of the chosen sessions (every one ticked at first) as a CSV file (CsvSessions). Passwords
// are left out unless the user ticks "Include passwords" and then confirms the warning that
// anyone who can read the file can read them (Cancel, the default, unticks it). The file is
// written for its owner alone (0600), in one step. Sessions are read under the master password
// given. A failure to read or write is shown, and the dialog stays open.
//
// UI thread.
class TExportDialog : public QDialog {
    Q_OBJECT

public:
    TExportDialog(QWidget* parent, const QStringList& sessionNames, QString masterPassword);
    ~TExportDialog() override;
    TExportDialog(const TExportDialog&) = delete;
    TExportDialog& operator=(const TExportDialog&) = delete;

    void ExportClick();

private:
    void IncludePasswordsToggled(bool on);
    void BrowseClick();

    std::unique_ptr<Ui::TExportDialog> ui_;
    QString masterPassword_;
};
