#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TImportDialog;
}
class ImportPlan;

// The list of what an import found, before anything is written: a row per entry with its tick,
// name, address and group; for a name already taken the choice "Skip", "Keep both" or "Replace";
// the name it will be stored as; refused entries greyed, their reasons (and every note, and the
// files that could not be read, fileFailures) listed below. Import closes the dialog with OK; the
// caller then writes the plan's records.
//
// UI thread; the plan must outlive the dialog, which changes it as the user chooses.
class TImportDialog : public QDialog {
    Q_OBJECT

public:
    TImportDialog(QWidget* parent, ImportPlan& plan, const QStringList& fileFailures);
    ~TImportDialog() override;
    TImportDialog(const TImportDialog&) = delete;
    TImportDialog& operator=(const TImportDialog&) = delete;

    enum Column { Tick, Name, Address, Group, NameInUse, StoredAs, ColumnCount };

private:
    void Fill();
    void Refresh();

    std::unique_ptr<Ui::TImportDialog> ui_;
    ImportPlan& plan_;
};
