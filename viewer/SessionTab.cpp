#include "SessionTab.h"

#include "ConnectionNotice.h"
#include "LetterBox.h"
#include "MyPanel.h"
#include "SessionConnection.h"
#include "TabSheetList.h"
#include "TfraTopPanel.h"
#include "ViewerMessage.h"
#include "ViewerProcess.h"

#include <QBoxLayout>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

namespace {

std::chrono::milliseconds windowSearchLimit = SessionTab::WindowSearchLimit;

} // namespace

SessionTab::SessionTab(const QString& className, const QString& name, QTabWidget* pageControl,
                       ViewerProcess* viewer, const ViewerStart& start)
    : Name(name)
    , className_(className)
    , inHostPanel_(static_cast<bool>(start))
    , pageControl_(pageControl)
    , viewer_(viewer) {
    // The page joins the page control before the host panel gets its native window: moving a
    // native window to another parent later would replace it, and the viewer with it.
    Page = new QWidget;
    setParent(Page);
    pageControl_->addTab(Page, name + QStringLiteral("   "));
    pageLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, Page);
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    pageLayout_->setSpacing(0);
    HostPanel = new MyPanel(Page);
    viewer_->setParent(this);
    // A viewer told where to create its window is never seen on the desktop before it is embedded,
    // and a window of the same class left behind by an earlier viewer cannot be taken for it. The
    // watch is in force before the viewer starts, so its window cannot come unseen; and the viewer
    // starts as soon as its host panel exists, so that it connects while the page is built.
    search_ = WindowSystem::Instance().WatchChildren(inHostPanel_ ? HostPanel->Handle() : 0,
                                                     [this] { LookForWindow(); });
    if (start)
        start(HostPanel->Handle());
    ToolbarHolder = new QWidget(Page);
    auto* holderLayout = new QVBoxLayout(ToolbarHolder);
    Toolbar = new TfraTopPanel(ToolbarHolder);
    holderLayout->addWidget(Toolbar);
    pageLayout_->addWidget(ToolbarHolder);
    pageLayout_->addWidget(HostPanel, 1);
    PlaceToolbar(ToolbarPlacement::Position::Top);

    connect(HostPanel, &MyPanel::Resized, this, &SessionTab::FitWindow);
    // The keyboard can go to a window only once it is on screen, which its host panel's showing
    // tells; so choosing the tab, or opening it, hands the keys to the viewer. Queued, so that it
    // comes after Qt has moved its own focus into the page that was switched to.
    connect(HostPanel, &MyPanel::Shown, this, &SessionTab::FocusViewer, Qt::QueuedConnection);
    connect(HostPanel, &MyPanel::AspectRatioChanged, this, &SessionTab::FitWindow);
    connect(HostPanel, &MyPanel::MonitorCountChanged, this,
            [this] { Toolbar->SetScreenCount(HostPanel->MonitorCount); });

    Notice = new ConnectionNotice(HostPanel);
    connect(HostPanel, &MyPanel::Resized, Notice, &ConnectionNotice::Place);
    Connection = new SessionConnection(*viewer_, *Notice, this);
    connect(Connection, &SessionConnection::RestartRequested, this,
            [this] { Q_EMIT ReconnectRequested(Name); });
    connect(Connection, &SessionConnection::CloseRequested, this, &SessionTab::Close);
    connect(Connection, &SessionConnection::PasswordToSave, this,
            [this](const QString& user, const QString& password) {
                Q_EMIT PasswordToSave(Name, user, password);
            });

    // Shown before anything is waited for: the viewer's window joins the page when it comes.
    pageControl_->setCurrentWidget(Page);
    if (viewer_->CheckEnded()) {
        ViewerEnded();
        return;
    }
    connect(viewer_, &ViewerProcess::Ended, this, &SessionTab::ViewerEnded);
    searchLimit_ = new QTimer(this);
    searchLimit_->setSingleShot(true);
    connect(searchLimit_, &QTimer::timeout, this, &SessionTab::GiveUpSearch);
    searchLimit_->start(windowSearchLimit);
    // A viewer started before may have its window already.
    LookForWindow();
}

void SessionTab::LookForWindow() {
    WindowSystem& windows = WindowSystem::Instance();
    const NativeWindow found = inHostPanel_
                                   ? windows.FindChildByClass(HostPanel->Handle(), className_)
                                   : windows.FindWindowByClass(className_);
    if (found == 0)
        return;
    EndSearch();
    Embed(found);
}

void SessionTab::Embed(NativeWindow window) {
    Window = window;
    WindowSystem& windows = WindowSystem::Instance();
    // A window that the viewer made inside the host panel is on show there already: hiding it would
    // only make the viewer paint it again.
    if (!inHostPanel_)
        windows.Hide(Window);
    windows.Reparent(Window, HostPanel->Handle());
    windows.RemoveCaption(Window);
    // Placed at once where it is letter-boxed: the viewer paints its picture anew for every size
    // it is given.
    FitWindow();
    windows.Show(Window);
    AnnounceHost(ViewerMessage::RatioKind);
    Toolbar->SetTarget(Window, Name);
    AnnounceHost(ViewerMessage::ScreenCountKind);
    Toolbar->SetScreenCount(HostPanel->MonitorCount);
    // The page showed while there was no window yet to give the keys to.
    if (HostPanel->isVisible())
        FocusViewer();
    Q_EMIT Embedded();
}

void SessionTab::EndSearch() {
    search_.reset();
    if (searchLimit_ != nullptr)
        searchLimit_->stop();
}

void SessionTab::GiveUpSearch() {
    EndSearch();
    TabSheetList::Instance().Forget(this);
    Retire();
}

void SessionTab::SetWindowSearchLimit(std::chrono::milliseconds limit) {
    windowSearchLimit = limit;
}

SessionTab::~SessionTab() {
    // A page that goes with its window (at program end) must leave no entry behind.
    TabSheetList::Instance().Forget(this);
    if (Window && !inPreview_)
        WindowSystem::Instance().Reparent(Window, 0);
}

void SessionTab::FitWindow() {
    const QRect fit = LetterBox(HostPanel->size(), HostPanel->AspectRatio);
    FitWidth = fit.width();
    FitHeight = fit.height();
    if (Window && !inPreview_ && !fit.isEmpty())
        WindowSystem::Instance().SetGeometry(Window, fit);
}

void SessionTab::CheckSize() {
    if (!Window || inPreview_)
        return;
    const std::optional<QRect> geometry = WindowSystem::Instance().Geometry(Window);
    if (geometry && (geometry->height() != FitHeight || geometry->width() != FitWidth))
        FitWindow();
}

void SessionTab::AnnounceHost(int kind) {
    const NativeWindow host = HostPanel->Handle();
    WindowSystem::Instance().SendCopyData(Window, host, kind, static_cast<qint32>(host));
}

void SessionTab::Close() {
    // One way of closing, from the tab's menu and from its toolbar alike: the toolbar has held this
    // tab's window and name since the window was embedded. The page, and the toolbar on it, go only
    // once the current event has been handled, so nothing is released under the call. A viewer
    // that has ended has no window left to ask.
    Connection->Close();
    if (!viewer_->Running())
        TabSheetList::Instance().Remove(Name);
    else
        Toolbar->CloseClick();
}

void SessionTab::ViewerEnded() {
    EndSearch();
    // The window went with its process; its id may already name another client's window.
    Window = 0;
    Toolbar->SetTarget(0, Name);
    Toolbar->setEnabled(false);
    Connection->ViewerEnded(endReason_.isEmpty() ? viewer_->Reason() : endReason_);
}

void SessionTab::EndViewer(const QString& reason) {
    if (!viewer_->Running())
        return;
    endReason_ = reason;
    viewer_->Terminate();
}

void SessionTab::HideToolbar() {
    PlaceToolbar(ToolbarPlacement::Position::Removed);
}

void SessionTab::ToolbarTop() {
    PlaceToolbar(ToolbarPlacement::Position::Top);
}

void SessionTab::ToolbarLeft() {
    PlaceToolbar(ToolbarPlacement::Position::Left);
}

void SessionTab::PlaceToolbar(ToolbarPlacement::Position position) {
    ToolbarHolder->setVisible(false);
    if (position == ToolbarPlacement::Position::Removed)
        return;
    const bool row = position == ToolbarPlacement::Position::Top;
    Toolbar->SetOrientation(row ? Qt::Horizontal : Qt::Vertical);
    const ToolbarPlacement::Placement placement = ToolbarPlacement::For(
        position, Toolbar->layout()->sizeHint().height(), Toolbar->ColumnWidth());
    pageLayout_->setDirection(placement.row ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    ToolbarHolder->layout()->setContentsMargins(placement.margins);
    // Every size limit is set anew, so nothing of an earlier position stays.
    ToolbarHolder->setMinimumSize(0, 0);
    ToolbarHolder->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (placement.row)
        ToolbarHolder->setFixedHeight(placement.extent);
    else
        ToolbarHolder->setFixedWidth(placement.extent);
    ToolbarHolder->setVisible(placement.shown);
}

void SessionTab::Reattach() {
    if (!Window)
        return;
    WindowSystem::Instance().Reparent(Window, HostPanel->Handle());
    inPreview_ = false;
    FitWindow();
    // The window came in above the notice.
    if (Notice->isVisible())
        Notice->raise();
}

void SessionTab::FocusViewer() {
    // While the notice shows, the keys are for its controls.
    if (Notice->isVisible()) {
        Notice->TakeFocus();
        return;
    }
    if (Window && !inPreview_)
        WindowSystem::Instance().FocusWindow(Window);
}

void SessionTab::Retire() {
    Q_EMIT Closing();
    const int index = pageControl_->indexOf(Page);
    if (index >= 0)
        pageControl_->setTabVisible(index, false);
    // Given back to the desktop now, while its id surely names it: by the time the page goes, its
    // viewer may have ended, and X hands an ended client's ids to the next one that connects, so
    // the id may then name another session's window.
    if (Window && !inPreview_)
        WindowSystem::Instance().Reparent(Window, 0);
    Window = 0;
    Page->deleteLater();
}
