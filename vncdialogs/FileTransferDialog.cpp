#include "FileTransferDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

namespace {

using Protocol = FileTransferProtocol;

// The top of the server's file system, as UltraVNC servers name it.
const QByteArray StartFolder = "C:\\";

// The remote name of an item, kept as the server's bytes.
constexpr int NameRole = Qt::UserRole;
constexpr int FolderRole = Qt::UserRole + 1;

} // namespace

FileTransferDialog::FileTransferDialog(FileTransferProxy& session, const QString& name,
                                       QWidget* parent)
    : QDialog(parent)
    , session_(session)
    , localFolder_(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
    , path_(new QLineEdit)
    , up_(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogToParent),
                          QStringLiteral("&Up")))
    , refresh_(new QPushButton(QStringLiteral("&Refresh")))
    , list_(new QTreeWidget)
    , fetch_(new QPushButton(QStringLiteral("&Download\u2026")))
    , send_(new QPushButton(QStringLiteral("U&pload\u2026")))
    , cancel_(new QPushButton(QStringLiteral("&Cancel transfer")))
    , progress_(new QProgressBar)
    , status_(new QLabel) {
    setWindowTitle(QStringLiteral("File transfer \u2013 %1").arg(name));
    resize(560, 480);

    path_->setToolTip(QStringLiteral("The remote folder; type another and press Enter"));
    refresh_->setShortcut(QKeySequence::Refresh);
    up_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    progress_->setTextVisible(true);
    progress_->hide();
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);

    auto* top = new QHBoxLayout;
    top->addWidget(path_, 1);
    top->addWidget(up_);
    top->addWidget(refresh_);
    auto* actions = new QHBoxLayout;
    actions->addWidget(fetch_);
    actions->addWidget(send_);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addLayout(actions);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(close);

    connect(path_, &QLineEdit::returnPressed, this, [this] { Open(path_->text().toUtf8()); });
    connect(up_, &QPushButton::clicked, this, [this] { Open(Protocol::Parent(folder_)); });
    connect(refresh_, &QPushButton::clicked, this, [this] { Open(folder_); });
    connect(list_, &QTreeWidget::itemActivated, this, &FileTransferDialog::OnActivated);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &FileTransferDialog::UpdateButtons);
    connect(fetch_, &QPushButton::clicked, this, &FileTransferDialog::FetchSelected);
    connect(send_, &QPushButton::clicked, this, &FileTransferDialog::SendFile);
    connect(cancel_, &QPushButton::clicked, &session_, &FileTransferProxy::Cancel);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(&session_, &FileTransferProxy::Listed, this, &FileTransferDialog::OnListed);
    connect(&session_, &FileTransferProxy::Progress, this, &FileTransferDialog::OnProgress);
    connect(&session_, &FileTransferProxy::Finished, this, &FileTransferDialog::OnFinished);

    list_->setFocus();
    Open(StartFolder);
}

void FileTransferDialog::Open(const QByteArray& folder) {
    if (folder.isEmpty() || !session_.List(folder)) {
        return;
    }
    opening_ = folder;
    status_->setText(QStringLiteral("Opening %1\u2026").arg(Protocol::Display(folder)));
    UpdateButtons();
}

void FileTransferDialog::OnListed(const QByteArray& folder, const QList<Protocol::Entry>& entries) {
    folder_ = folder;
    path_->setText(Protocol::Display(folder));
    list_->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    const QLocale locale;
    for (const Protocol::Entry& entry : entries) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, Protocol::Display(entry.name));
        item->setIcon(0, entry.folder ? folderIcon : fileIcon);
        if (!entry.folder) {
            item->setText(1, locale.formattedDataSize(entry.size));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setData(0, NameRole, entry.name);
        item->setData(0, FolderRole, entry.folder);
    }
    if (list_->topLevelItemCount() > 0) {
        list_->setCurrentItem(list_->topLevelItem(0));
    }
    UpdateButtons();
}

void FileTransferDialog::OnActivated(QTreeWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    if (item->data(0, FolderRole).toBool()) {
        Open(Protocol::Child(folder_, item->data(0, NameRole).toByteArray()));
    } else {
        FetchSelected();
    }
}

void FileTransferDialog::FetchSelected() {
    const QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr || item->data(0, FolderRole).toBool() || session_.Busy()) {
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Save %1 in").arg(item->text(0)), localFolder_);
    if (folder.isEmpty()) {
        return;
    }
    localFolder_ = folder;
    relistAfterTransfer_ = false;
    session_.Fetch(Protocol::Child(folder_, item->data(0, NameRole).toByteArray()), folder);
    UpdateButtons();
}

void FileTransferDialog::SendFile() {
    if (session_.Busy() || folder_.isEmpty()) {
        return;
    }
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Upload to %1").arg(Protocol::Display(folder_)), localFolder_);
    if (file.isEmpty()) {
        return;
    }
    // The server replaces a file of the same name without asking.
    const QString name = QFileInfo(file).fileName();
    const QList<QTreeWidgetItem*> same = list_->findItems(name, Qt::MatchExactly, 0);
    if (!same.isEmpty() &&
        QMessageBox::question(this, windowTitle(),
                              QStringLiteral("%1 already exists in %2 on the server. Replace it?")
                                  .arg(name, Protocol::Display(folder_)),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    relistAfterTransfer_ = true;
    session_.Send(file, folder_);
    UpdateButtons();
}

void FileTransferDialog::OnProgress(qint64 done, qint64 total) {
    const QLocale locale;
    progress_->show();
    // A bar counts in int: per mille keeps files over 2 GB in range.
    progress_->setRange(0, 1000);
    progress_->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 1000);
    progress_->setFormat(QStringLiteral("%1 of %2")
                             .arg(locale.formattedDataSize(done), locale.formattedDataSize(total)));
}

void FileTransferDialog::OnFinished(bool succeeded, const QString& text) {
    progress_->hide();
    if (!text.isEmpty() || !succeeded) {
        status_->setText(text);
    } else if (!opening_.isEmpty()) {
        status_->clear();
    }
    opening_.clear();
    UpdateButtons();
    if (std::exchange(relistAfterTransfer_, false)) {
        Open(folder_);
    }
}

void FileTransferDialog::UpdateButtons() {
    const bool idle = !session_.Busy();
    const QTreeWidgetItem* item = list_->currentItem();
    up_->setEnabled(idle && !folder_.isEmpty() && Protocol::Parent(folder_) != folder_);
    refresh_->setEnabled(idle && !folder_.isEmpty());
    path_->setEnabled(idle);
    fetch_->setEnabled(idle && item != nullptr && !item->data(0, FolderRole).toBool());
    send_->setEnabled(idle && !folder_.isEmpty());
    cancel_->setEnabled(!idle);
}
