#include "SessionKeys.h"

#include "SessionMenu.h"
#include "SessionRecord.h"
#include "SessionTab.h"
#include "TabSheetList.h"
#include "ViewerMessage.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

SessionKeys::SessionKeys(QTabWidget* pageControl, QWidget* dashboard, Store store)
    : QObject(pageControl)
    , pageControl_(pageControl)
    , dashboard_(dashboard)
    , store_(std::move(store))
    , menu_(new SessionMenu(this)) {
    connect(menu_, &SessionMenu::NextTabChosen, this, [this] { SwitchTab(1); });
    connect(menu_, &SessionMenu::DashboardChosen, this, [this] {
        for (SessionTab* tab : TabSheetList::Instance().Tabs())
            tab->LeaveFullScreen();
        pageControl_->setCurrentWidget(dashboard_);
    });
}

void SessionKeys::Attach(SessionTab* tab) {
    connect(tab, &SessionTab::ManagerKeyPressed, this,
            [this, tab](int key) { OnManagerKey(tab, key); });
    connect(tab, &SessionTab::ControlsChanged, this, [this, tab] {
        store_(tab, [grab = tab->KeyboardGrab(), scaling = tab->Scaling()](SessionRecord& record) {
            record.keyboardGrab = grab;
            record.scaling = static_cast<qint32>(scaling);
        });
    });
    connect(tab, &SessionTab::PictureQualityChosen, this,
            [this, tab](const QString& encoding, int jpegQuality, int compressLevel) {
                store_(tab, [&](SessionRecord& record) {
                    record.encoder = encoding;
                    record.jpegQuality = jpegQuality;
                    record.compressLevel = compressLevel;
                });
            });
}

void SessionKeys::OnManagerKey(SessionTab* tab, int key) {
    switch (key) {
    case ViewerMessage::HostKeyPressed:
        OpenMenu(tab);
        return;
    case ViewerMessage::CloseTabKey:
        tab->Close();
        return;
    case ViewerMessage::NextTabKey:
        SwitchTab(1);
        return;
    case ViewerMessage::PreviousTabKey:
        SwitchTab(-1);
        return;
    default:
        return;
    }
}

void SessionKeys::AddItems(QMenu* menu, SessionTab* tab) {
    if (!tab)
        return;
    menu->addSeparator();
    menu_->Fill(menu, tab, pageControl_->window()->screen());
}

void SessionKeys::OpenMenu(SessionTab* tab) {
    if (!hostKeyMenu_) {
        hostKeyMenu_ = new QMenu(pageControl_->window());
        hostKeyMenu_->setObjectName(QStringLiteral("SessionMenu"));
    }
    hostKeyMenu_->clear();
    menu_->Fill(hostKeyMenu_, tab, pageControl_->window()->screen());
    // Escape, or an item that leaves the session where it is, gives the keys back to the remote;
    // one that shows another page leaves them to that page. After the item has acted.
    const QPointer<SessionTab> target(tab);
    disconnect(hostKeyMenu_, &QMenu::aboutToHide, this, nullptr);
    connect(hostKeyMenu_, &QMenu::aboutToHide, this, [this, target] {
        const auto giveBack = [this, target] {
            if (target && TabSheetList::Instance().Get(target->Name) == target.data() &&
                (target->FullScreenMonitor() || pageControl_->currentWidget() == target->Page) &&
                !QApplication::activePopupWidget() && !QApplication::activeModalWidget())
                target->FocusViewer();
        };
        QTimer::singleShot(0, this, giveBack);
        // Closing the menu makes Qt ask a window manager to activate the main window again, which
        // it may do only after the keys went to the viewer, taking them back to the frame.
        QTimer::singleShot(SessionTab::FocusAgainMs, this, giveBack);
    });
    QWidget* over = tab->MenuParent();
    const QPoint centre = over->mapToGlobal(over->rect().center());
    hostKeyMenu_->popup(centre - QPoint(hostKeyMenu_->sizeHint().width() / 2,
                                        hostKeyMenu_->sizeHint().height() / 2));
    hostKeyMenu_->setActiveAction(hostKeyMenu_->actions().value(0));
}

void SessionKeys::SwitchTab(int step) {
    const int count = pageControl_->count();
    int index = pageControl_->currentIndex();
    for (int tried = 0; tried < count; ++tried) {
        index = (index + step + count) % count;
        if (pageControl_->isTabVisible(index)) {
            pageControl_->setCurrentIndex(index);
            return;
        }
    }
}
