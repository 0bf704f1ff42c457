#include "TExportDialog.h"

#include "ConfirmBox.h"
#include "CsvSessions.h"
#include "SettingsManager.h"
#include "ui_TExportDialog.h"

#include <QFileDialog>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>

TExportDialog::TExportDialog(QWidget* parent, const QStringList& sessionNames,
                             QString masterPassword)
    : QDialog(parent)
    , ui_(std::make_unique<Ui::TExportDialog>())
    , masterPassword_(std::move(masterPassword)) {
    ui_->setupUi(this);
    for (const QString& name : sessionNames) {
        auto* item = new QListWidgetItem(name, ui_->lstSessions);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
    }
    connect(ui_->IncludePasswords, &QCheckBox::toggled, this,
            &TExportDialog::IncludePasswordsToggled);
    connect(ui_->btnBrowse, &QPushButton::clicked, this, &TExportDialog::BrowseClick);
    connect(ui_->btnExport, &QPushButton::clicked, this, &TExportDialog::ExportClick);
    connect(ui_->BackButton, &QPushButton::clicked, this, &QDialog::reject);
}

TExportDialog::~TExportDialog() = default;

void TExportDialog::IncludePasswordsToggled(bool on) {
    if (!on)
        return;
    if (!ConfirmBox::Ask(this, QMessageBox::Warning, windowTitle(),
                         tr("The passwords will stand readable in the file: anyone who can read "
                            "it can connect to these servers."),
                         tr("Include passwords"))) {
        const QSignalBlocker blocker(ui_->IncludePasswords);
        ui_->IncludePasswords->setChecked(false);
    }
}

void TExportDialog::BrowseClick() {
    const QString file = QFileDialog::getSaveFileName(this, windowTitle(), ui_->edtFile->text(),
                                                      tr("CSV files (*.csv)"));
    if (!file.isEmpty())
        ui_->edtFile->setText(file);
}

void TExportDialog::ExportClick() {
    if (ui_->edtFile->text().trimmed().isEmpty())
        BrowseClick();
    const QString fileName = ui_->edtFile->text().trimmed();
    if (fileName.isEmpty())
        return;
    // One pass over the settings file for all of them, however many are checked.
    std::vector<SessionRecord> stored;
    SettingsManager().ReadSessions(masterPassword_, stored);
    QHash<QString, const SessionRecord*> byName;
    for (const SessionRecord& record : stored)
        byName.insert(record.name, &record);
    std::vector<SessionRecord> records;
    for (int row = 0; row < ui_->lstSessions->count(); ++row) {
        const QListWidgetItem* item = ui_->lstSessions->item(row);
        if (item->checkState() != Qt::Checked)
            continue;
        if (const SessionRecord* record = byName.value(item->text()))
            records.push_back(*record);
    }
    QByteArray csv = CsvSessions::Write(records, ui_->IncludePasswords->isChecked());
    for (std::vector<SessionRecord>* list : {&stored, &records})
        for (SessionRecord& record : *list)
            explicit_bzero(record.password.data(),
                           static_cast<std::size_t>(record.password.size()) * sizeof(QChar));
    QSaveFile file(fileName);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                         file.write(csv) == csv.size() && file.commit();
    explicit_bzero(csv.data(), static_cast<std::size_t>(csv.size()));
    if (!written) {
        QMessageBox::critical(this, windowTitle(),
                              tr("%1 could not be written: %2").arg(fileName, file.errorString()));
        return;
    }
    accept();
}
