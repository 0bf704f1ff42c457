#include "TImportDialog.h"

#include "ImportPlan.h"
#include "ui_TImportDialog.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

using Conflict = ImportPlan::Conflict;

const std::pair<Conflict, const char*> Choices[] = {
    {Conflict::Skip, "Skip"},
    {Conflict::KeepBoth, "Keep both"},
    {Conflict::Replace, "Replace"},
};

} // namespace

TImportDialog::TImportDialog(QWidget* parent, ImportPlan& plan, const QStringList& fileFailures)
    : QDialog(parent)
    , ui_(std::make_unique<Ui::TImportDialog>())
    , plan_(plan) {
    ui_->setupUi(this);
    connect(ui_->btnImport, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BackButton, &QPushButton::clicked, this, &QDialog::reject);
    QStringList report = fileFailures;
    report += plan_.Report();
    ui_->txtReport->setPlainText(report.join(u'\n'));
    ui_->txtReport->setVisible(!report.isEmpty());
    ui_->lblReport->setVisible(!report.isEmpty());
    Fill();
    Refresh();
}

TImportDialog::~TImportDialog() = default;

void TImportDialog::Fill() {
    QTableWidget* table = ui_->tblSessions;
    table->setColumnCount(ColumnCount);
    table->setHorizontalHeaderLabels(
        {QString(), tr("Name"), tr("Address"), tr("Group"), tr("Name in use"), tr("Stored as")});
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    const auto& items = plan_.Items();
    table->setRowCount(static_cast<int>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = static_cast<int>(i);
        const ImportPlan::Item& item = items[i];
        auto* tick = new QTableWidgetItem;
        tick->setFlags(item.entry.refusal.isEmpty() ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled
                                                    : Qt::NoItemFlags);
        table->setItem(row, Tick, tick);
        const SessionRecord& record = item.entry.record;
        const QString address = record.useRepeater ? record.repeater : record.host;
        for (const auto& [column, text] :
             {std::pair{Name, record.name}, std::pair{Address, address},
              std::pair{Group, record.group}}) {
            auto* cell = new QTableWidgetItem(text);
            if (!item.entry.refusal.isEmpty()) {
                cell->setFlags(Qt::NoItemFlags);
                cell->setToolTip(item.entry.refusal);
            }
            table->setItem(row, column, cell);
        }
        table->setItem(row, StoredAs, new QTableWidgetItem);
    }
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* changed) {
        if (changed->column() != Tick)
            return;
        plan_.SetTicked(static_cast<std::size_t>(changed->row()),
                        changed->checkState() == Qt::Checked);
        Refresh();
    });
    table->resizeColumnsToContents();
}

void TImportDialog::Refresh() {
    QTableWidget* table = ui_->tblSessions;
    const QSignalBlocker blocker(table);
    const auto& items = plan_.Items();
    int imported = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = static_cast<int>(i);
        const ImportPlan::Item& item = items[i];
        table->item(row, Tick)->setCheckState(item.ticked ? Qt::Checked : Qt::Unchecked);
        const QString storedAs = !item.entry.refusal.isEmpty() ? tr("not imported")
                                 : !item.ticked                ? QString()
                                 : item.finalName.isEmpty()    ? tr("skipped")
                                                               : item.finalName;
        table->item(row, StoredAs)->setText(storedAs);
        imported += item.ticked && !item.finalName.isEmpty() ? 1 : 0;
        auto* choice = qobject_cast<QComboBox*>(table->cellWidget(row, NameInUse));
        if (item.conflict == Conflict::None) {
            if (choice)
                table->removeCellWidget(row, NameInUse);
            continue;
        }
        if (!choice) {
            choice = new QComboBox;
            for (const auto& [conflict, caption] : Choices)
                choice->addItem(tr(caption), static_cast<int>(conflict));
            table->setCellWidget(row, NameInUse, choice);
            connect(choice, &QComboBox::activated, this, [this, row, choice] {
                plan_.SetConflict(static_cast<std::size_t>(row),
                                  static_cast<Conflict>(choice->currentData().toInt()));
                Refresh();
            });
        }
        choice->setEnabled(item.ticked);
        const QSignalBlocker choiceBlocker(choice);
        choice->setCurrentIndex(choice->findData(static_cast<int>(item.conflict)));
    }
    ui_->lblSummary->setText(
        tr("Sessions found: %1. To be imported: %2.").arg(items.size()).arg(imported));
    ui_->btnImport->setEnabled(imported > 0);
}
