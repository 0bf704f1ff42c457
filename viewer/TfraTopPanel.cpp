#include "TfraTopPanel.h"

#include "TabSheetList.h"
#include "ViewerMessage.h"
#include "ui_TfraTopPanel.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QToolButton>
#include <algorithm>
#include <utility>

namespace {

constexpr int ImageSize = 32;
constexpr int ButtonHeight = 58;
constexpr int SeparatorThickness = 8;

// In image-index order.
const char* const ImageFiles[] = {
    ":/icons/toolbar-file-transfer.svg", ":/icons/toolbar-close.svg",
    ":/icons/toolbar-chat.svg",          ":/icons/toolbar-settings.svg",
    ":/icons/toolbar-ctrl-alt-del.svg",  ":/icons/toolbar-screen1.svg",
    ":/icons/toolbar-screen2.svg",       ":/icons/toolbar-screen3.svg",
    ":/icons/toolbar-snapshot.svg",
};

// Rendered by Qt SVG at the plain and the double size rather than left to the SVG icon plug-in,
// which a deployment may lack: missing artwork then shows in the tests, not as blank buttons.
QIcon LoadImage(const QString& resource) {
    QSvgRenderer renderer(resource);
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (const int side : {ImageSize, 2 * ImageSize}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

TfraTopPanel::TfraTopPanel(QWidget* parent)
    : TfraTopPanel(parent, WindowSystem::Instance()) {}

TfraTopPanel::TfraTopPanel(QWidget* parent, WindowSystem& windows)
    : QFrame(parent)
    , ui_(std::make_unique<Ui::TfraTopPanel>())
    , windows_(windows) {
    ui_->setupUi(this);
    for (const char* file : ImageFiles)
        imageList1_.append(LoadImage(QString::fromLatin1(file)));
    for (QToolButton* button : ui_->ToolBar1->findChildren<QToolButton*>()) {
        button->setIcon(imageList1_.value(button->property("imageIndex").toInt()));
        // The keyboard belongs to the remote desktop: a button that took it would swallow the
        // user's typing and repeat its command on Space.
        button->setFocusPolicy(Qt::NoFocus);
    }

    const std::pair<QToolButton*, void (TfraTopPanel::*)()> handlers[] = {
        {ui_->CtrlAltDel, &TfraTopPanel::CtrlAltDelClick},
        {ui_->Settings, &TfraTopPanel::SettingsClick},
        {ui_->Chat, &TfraTopPanel::ChatClick},
        {ui_->FileTransfer, &TfraTopPanel::FileTransferClick},
        {ui_->Mon1, &TfraTopPanel::Mon1Click},
        {ui_->Mon2, &TfraTopPanel::Mon2Click},
        {ui_->Mon3, &TfraTopPanel::Mon3Click},
        {ui_->Snapshot, &TfraTopPanel::SnapshotClick},
        {ui_->Close, &TfraTopPanel::CloseClick},
    };
    for (const auto& [button, handler] : handlers)
        connect(button, &QToolButton::clicked, this, handler);
    SetScreenCount(0);
}

TfraTopPanel::~TfraTopPanel() = default;

void TfraTopPanel::SetTarget(NativeWindow window, const QString& sessionName) {
    viewerWindow_ = window;
    sessionName_ = sessionName;
}

void TfraTopPanel::SetScreenCount(int count) {
    // A viewer that has reported no screen (it never connected) has none to choose.
    ui_->Mon1->setVisible(count >= 1);
    ui_->Mon2->setVisible(count == 2 || count == 3);
    ui_->Mon3->setVisible(count == 3);
}

void TfraTopPanel::CtrlAltDelClick() {
    SendCommand(ViewerMessage::CtrlAltDelCommand);
}

void TfraTopPanel::SettingsClick() {
    SendCommand(ViewerMessage::SettingsCommand);
}

void TfraTopPanel::ChatClick() {
    SendCommand(ViewerMessage::ChatCommand);
}

void TfraTopPanel::FileTransferClick() {
    SendCommand(ViewerMessage::FileTransferCommand);
}

void TfraTopPanel::Mon1Click() {
    SendScreenChoice(0);
}

void TfraTopPanel::Mon2Click() {
    SendScreenChoice(1);
}

// The viewer numbers its third screen 3, not 2.
void TfraTopPanel::Mon3Click() {
    SendScreenChoice(3);
}

void TfraTopPanel::SnapshotClick() {
    SendCommand(ViewerMessage::SnapshotCommand);
}

void TfraTopPanel::CloseClick() {
    // Unregistering may release the page and this toolbar with it: nothing of the toolbar is
    // touched after that.
    WindowSystem& windows = windows_;
    const NativeWindow viewer = viewerWindow_;
    const QString sessionName = sessionName_;
    windows.RequestClose(viewer);
    TabSheetList::Instance().Remove(sessionName);
    windows.Reparent(viewer, 0);
}

void TfraTopPanel::SendCommand(int command) {
    windows_.SendCommand(viewerWindow_, command);
    windows_.FocusWindow(viewerWindow_);
}

void TfraTopPanel::SendScreenChoice(qint32 screen) {
    windows_.SendCopyData(viewerWindow_, viewerWindow_, ViewerMessage::ScreenChoiceKind, screen);
    windows_.FocusWindow(viewerWindow_);
}

void TfraTopPanel::SetOrientation(Qt::Orientation orientation) {
    const bool across = orientation == Qt::Horizontal;
    auto* row = static_cast<QBoxLayout*>(ui_->ToolBar1->layout());
    row->setDirection(across ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // A separator lies across the line of buttons: upright in a row, flat in a column.
    for (QFrame* separator : {ui_->ToolButton1, ui_->ToolButton4}) {
        separator->setFrameShape(across ? QFrame::VLine : QFrame::HLine);
        separator->setMinimumSize(across ? QSize(SeparatorThickness, ButtonHeight)
                                         : QSize(0, SeparatorThickness));
        separator->setMaximumSize(across ? QSize(SeparatorThickness, ButtonHeight)
                                         : QSize(QWIDGETSIZE_MAX, SeparatorThickness));
    }
    // In a column every button takes the column's width, which ColumnWidth makes room for.
    for (QToolButton* button : ui_->ToolBar1->findChildren<QToolButton*>())
        button->setSizePolicy(across ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                              QSizePolicy::Fixed);
    static_cast<QBoxLayout*>(layout())->setDirection(across ? QBoxLayout::LeftToRight
                                                            : QBoxLayout::TopToBottom);
    setSizePolicy(QSizePolicy::Preferred, across ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    // The size the layouts above keep for the bar and the frame is only dropped when they say it
    // changed; a hidden holder runs no layout that would find out, and would keep a row as high
    // as the column was.
    ui_->ToolBar1->updateGeometry();
    updateGeometry();
}

int TfraTopPanel::ColumnWidth() const {
    int widest = 0;
    for (const QToolButton* button : ui_->ToolBar1->findChildren<QToolButton*>())
        widest = std::max(widest, button->sizeHint().width());
    const QMargins bar = ui_->ToolBar1->layout()->contentsMargins();
    const QMargins frame = layout()->contentsMargins();
    return widest + bar.left() + bar.right() + frame.left() + frame.right();
}
