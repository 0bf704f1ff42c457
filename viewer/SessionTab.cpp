#include "SessionTab.h"

#include "ConnectionNotice.h"
#include "FullScreenWindow.h"
#include "HostKeyName.h"
#include "MyPanel.h"
#include "SessionConnection.h"
#include "TabSheetList.h"
#include "TfraTopPanel.h"
#include "ViewerMessage.h"
#include "ViewerProcess.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <utility>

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
    // The host panel shares its part of the page with the word about a server that would not
    // resize and with the scroll bars of a 1:1 view, which the viewer's window never covers.
    viewArea_ = new QWidget(Page);
    HostPanel = new MyPanel(viewArea_);
    viewer_->setParent(this);
    // A viewer told where to create its window is never seen on the desktop before it is embedded,
    // and a window of the same class left behind by an earlier viewer cannot be taken for it. The
    // watch is in force before the viewer starts, so its window cannot come unseen; and the viewer
    // starts as soon as its host panel exists, so that it connects while the page is built.
    search_ = WindowSystem::Instance().WatchChildren(inHostPanel_ ? HostPanel->Handle() : 0,
                                                     [this] { LookForWindow(); });
    if (start)
        start(HostPanel->Handle());
    auto* view = new QGridLayout(viewArea_);
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(0);
    notice_ = new QLabel(viewArea_);
    notice_->setObjectName(QStringLiteral("lblScalingNotice"));
    notice_->setWordWrap(true);
    notice_->setContentsMargins(8, 4, 8, 4);
    notice_->hide();
    horizontalBar_ = new QScrollBar(Qt::Horizontal, viewArea_);
    verticalBar_ = new QScrollBar(Qt::Vertical, viewArea_);
    for (QScrollBar* bar : {horizontalBar_, verticalBar_}) {
        // The keys belong to the remote desktop, as with the toolbar's buttons.
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, &SessionTab::FitWindow);
    }
    view->addWidget(notice_, 0, 0, 1, 2);
    view->addWidget(HostPanel, 1, 0);
    view->addWidget(verticalBar_, 1, 1);
    view->addWidget(horizontalBar_, 2, 0);
    view->setRowStretch(1, 1);
    view->setColumnStretch(0, 1);
    ToolbarHolder = new QWidget(Page);
    auto* holderLayout = new QVBoxLayout(ToolbarHolder);
    Toolbar = new TfraTopPanel(ToolbarHolder);
    holderLayout->addWidget(Toolbar);
    pageLayout_->addWidget(ToolbarHolder);
    pageLayout_->addWidget(viewArea_, 1);
    PlaceToolbar(ToolbarPlacement::Position::Top);

    connect(HostPanel, &MyPanel::Resized, this, &SessionTab::FitWindow);
    // The keyboard can go to a window only once it is on screen, which its host panel's showing
    // tells; so choosing the tab, or opening it, hands the keys to the viewer. Queued, so that it
    // comes after Qt has moved its own focus into the page that was switched to.
    connect(HostPanel, &MyPanel::Shown, this, &SessionTab::FocusViewer, Qt::QueuedConnection);
    connect(HostPanel, &MyPanel::AspectRatioChanged, this, &SessionTab::FitWindow);
    connect(HostPanel, &MyPanel::MonitorCountChanged, this,
            [this] { Toolbar->SetScreenCount(HostPanel->MonitorCount); });

    connect(HostPanel, &MyPanel::PictureSizeChanged, this, &SessionTab::FitWindow);
    connect(HostPanel, &MyPanel::ResizeRefused, this, &SessionTab::ShowResizeRefused);
    connect(HostPanel, &MyPanel::ManagerKeyPressed, this, &SessionTab::ManagerKeyPressed);
    connect(HostPanel, &MyPanel::PictureQualityChosen, this, &SessionTab::PictureQualityChosen);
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
    connect(viewer_, &ViewerProcess::QuestionChanged, this, &SessionTab::QuestionChanged);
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
    SendControls();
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
    delete fullScreen_;
}

void SessionTab::FitWindow() {
    if (fullScreen_) {
        // No scroll bars over a whole monitor: a larger picture is cut at its edges.
        const PictureScaling::View view =
            PictureScaling::For(scaling_, fullScreen_->size(), HostPanel->AspectRatio,
                                HostPanel->PictureSize, QPoint(), 0);
        FitWidth = view.window.width();
        FitHeight = view.window.height();
        if (Window && !view.window.isEmpty())
            WindowSystem::Instance().SetGeometry(Window, view.window);
        return;
    }
    // The room of the host panel and of the bars it has now, which the view shares out anew.
    const QSize area(
        HostPanel->width() +
            (verticalBar_->isVisibleTo(viewArea_) ? verticalBar_->sizeHint().width() : 0),
        HostPanel->height() +
            (horizontalBar_->isVisibleTo(viewArea_) ? horizontalBar_->sizeHint().height() : 0));
    const int bar = verticalBar_->sizeHint().width();
    const PictureScaling::View view =
        PictureScaling::For(scaling_, area, HostPanel->AspectRatio, HostPanel->PictureSize,
                            QPoint(horizontalBar_->value(), verticalBar_->value()), bar);
    const std::pair<QScrollBar*, bool> bars[] = {{horizontalBar_, view.horizontalBar},
                                                 {verticalBar_, view.verticalBar}};
    for (const auto& [scrollBar, shown] : bars) {
        const QSignalBlocker quiet(scrollBar);
        const bool across = scrollBar == horizontalBar_;
        scrollBar->setRange(0, across ? view.scrollRange.x() : view.scrollRange.y());
        scrollBar->setPageStep(across ? view.viewport.width() : view.viewport.height());
        scrollBar->setSingleStep(32);
        scrollBar->setValue(across ? view.scroll.x() : view.scroll.y());
        scrollBar->setVisible(shown);
    }
    FitWidth = view.window.width();
    FitHeight = view.window.height();
    if (Window && !inPreview_ && !view.window.isEmpty())
        WindowSystem::Instance().SetGeometry(Window, view.window);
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
    // Its question, if one waited, went with it.
    questionWaiting_ = false;
    Connection->ViewerEnded(viewer_->Reason());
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
    // A session left in full screen is in no card; coming back to its tab shows it there.
    WindowSystem::Instance().Reparent(Window,
                                      fullScreen_ ? fullScreen_->Handle() : HostPanel->Handle());
    inPreview_ = false;
    FitWindow();
    // The window came in above the notice.
    if (Notice->isVisible())
        Notice->raise();
}

void SessionTab::SendControls() {
    if (!Window)
        return;
    WindowSystem& windows = WindowSystem::Instance();
    const NativeWindow host = HostPanel->Handle();
    windows.SendCopyData(Window, host, ViewerMessage::HostKeyKind,
                         static_cast<qint32>(::HostKeyName::Keysym(hostKeyName_)));
    windows.SendCopyData(Window, host, ViewerMessage::KeyboardGrabKind, keyboardGrab_ ? 1 : 0);
    windows.SendCopyData(Window, host, ViewerMessage::ScalingKind, static_cast<qint32>(scaling_));
}

void SessionTab::SetControls(bool grab, PictureScaling::Mode scaling, const QString& hostKey) {
    keyboardGrab_ = grab;
    scaling_ = scaling;
    hostKeyName_ = hostKey;
    SendControls();
    FitWindow();
}

void SessionTab::SetKeyboardGrab(bool grab) {
    if (grab == keyboardGrab_)
        return;
    keyboardGrab_ = grab;
    WindowSystem::Instance().SendCopyData(Window, HostPanel->Handle(),
                                          ViewerMessage::KeyboardGrabKind, grab ? 1 : 0);
    Q_EMIT ControlsChanged();
}

void SessionTab::SetScaling(PictureScaling::Mode mode) {
    notice_->hide();
    if (mode == scaling_)
        return;
    scaling_ = mode;
    WindowSystem::Instance().SendCopyData(Window, HostPanel->Handle(), ViewerMessage::ScalingKind,
                                          static_cast<qint32>(mode));
    FitWindow();
    Q_EMIT ControlsChanged();
}

void SessionTab::ShowResizeRefused() {
    if (scaling_ != PictureScaling::Mode::ResizeRemote)
        return;
    // Fitted for now; the stored choice stays, so that a server that resizes later is asked again.
    scaling_ = PictureScaling::Mode::Fit;
    notice_->setText(QStringLiteral(
        "The server does not change the size of its desktop: the picture is fitted instead."));
    notice_->show();
    FitWindow();
}

void SessionTab::SetViewOnly(bool viewOnly) {
    viewOnly_ = viewOnly;
    WindowSystem::Instance().SendCopyData(Window, HostPanel->Handle(), ViewerMessage::ViewOnlyKind,
                                          viewOnly ? 1 : 0);
}

void SessionTab::SetHostKey(const QString& name) {
    hostKeyName_ = name;
    WindowSystem::Instance().SendCopyData(Window, HostPanel->Handle(), ViewerMessage::HostKeyKind,
                                          static_cast<qint32>(::HostKeyName::Keysym(name)));
}

void SessionTab::SendKey(quint32 keysym) {
    WindowSystem::Instance().SendCopyData(Window, HostPanel->Handle(), ViewerMessage::SendKeyKind,
                                          static_cast<qint32>(keysym));
}

void SessionTab::EnterFullScreen(QScreen* screen) {
    if (!Window || !screen)
        return;
    if (fullScreen_ && fullScreen_->Monitor() == screen)
        return;
    auto* window = new FullScreenWindow(screen);
    connect(window, &FullScreenWindow::Resized, this, &SessionTab::FitWindow);
    WindowSystem::Instance().Reparent(Window, window->Handle());
    // The viewer's window leaves the old one before that goes with it.
    delete std::exchange(fullScreen_, window);
    inPreview_ = false;
    FitWindow();
    FocusViewer();
}

void SessionTab::LeaveFullScreen() {
    if (!fullScreen_)
        return;
    if (Window)
        WindowSystem::Instance().Reparent(Window, HostPanel->Handle());
    delete std::exchange(fullScreen_, nullptr);
    pageControl_->setCurrentWidget(Page);
    FitWindow();
    FocusViewer();
}

QScreen* SessionTab::FullScreenMonitor() const {
    return fullScreen_ ? fullScreen_->Monitor() : nullptr;
}

QWidget* SessionTab::MenuParent() const {
    return fullScreen_ ? static_cast<QWidget*>(fullScreen_) : HostPanel;
}

void SessionTab::FocusViewer() {
    if (questionWaiting_)
        return;
    // While the notice shows, the keys are for its controls.
    if (Notice->isVisible()) {
        Notice->TakeFocus();
        return;
    }
    if (!Window || inPreview_)
        return;
    WindowSystem::Instance().FocusWindow(Window);
    // The viewer let its grab go for a menu of the manager's, whose closing gives the focus no
    // event to take it again by.
    if (keyboardGrab_)
        WindowSystem::Instance().SendCopyData(Window, HostPanel->Handle(),
                                              ViewerMessage::KeyboardGrabKind, 1);
}

void SessionTab::QuestionChanged(bool waiting) {
    questionWaiting_ = waiting;
    if (waiting)
        return;
    // The answer given, the keys go back to the session the question was about, if it still
    // shows; closing the question makes a window manager hand the focus to another window.
    const auto giveBack = [this] {
        if (fullScreen_ || HostPanel->isVisible())
            FocusViewer();
    };
    giveBack();
    QTimer::singleShot(FocusAgainMs, this, giveBack);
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
