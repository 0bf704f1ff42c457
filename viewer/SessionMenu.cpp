#include "SessionMenu.h"

#include "HostKeyName.h"
#include "SessionTab.h"
#include "TfraTopPanel.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace {

QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

} // namespace

void SessionMenu::Fill(QMenu* menu, SessionTab* tab, QScreen* home) {
    // The tab may go while the menu is open (its viewer ends): an item then does nothing.
    const QPointer<SessionTab> target(tab);
    const auto on = [target](auto act) {
        return [target, act](bool checked) {
            if (target)
                act(target.data(), checked);
        };
    };

    QAction* fullScreen = AddItem(menu, "actFullScreen", QStringLiteral("Full screen"));
    fullScreen->setCheckable(true);
    fullScreen->setChecked(tab->FullScreenMonitor() != nullptr);
    connect(fullScreen, &QAction::triggered, this, on([home](SessionTab* session, bool checked) {
                checked ? session->EnterFullScreen(home) : session->LeaveFullScreen();
            }));
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() > 1) {
        for (int index = 0; index < screens.size(); ++index) {
            QScreen* screen = screens[index];
            QAction* item = AddItem(menu, "actFullScreenOn",
                                    QStringLiteral("Full screen on monitor %1 (%2)")
                                        .arg(index + 1)
                                        .arg(screen->name()));
            item->setData(index);
            item->setCheckable(true);
            item->setChecked(tab->FullScreenMonitor() == screen);
            connect(item, &QAction::triggered, this,
                    on([screen](SessionTab* session, bool checked) {
                        checked ? session->EnterFullScreen(screen) : session->LeaveFullScreen();
                    }));
        }
    }

    QAction* grab = AddItem(menu, "actKeyboardGrab", QStringLiteral("Keyboard grab"));
    grab->setCheckable(true);
    grab->setChecked(tab->KeyboardGrab());
    connect(grab, &QAction::triggered, this,
            on([](SessionTab* session, bool checked) { session->SetKeyboardGrab(checked); }));

    QMenu* scaling = menu->addMenu(QStringLiteral("Scaling"));
    scaling->menuAction()->setObjectName(QStringLiteral("mnuScaling"));
    auto* modes = new QActionGroup(scaling);
    const std::pair<const char*, PictureScaling::Mode> choices[] = {
        {"actFit", PictureScaling::Mode::Fit},
        {"actOneToOne", PictureScaling::Mode::OneToOne},
        {"actResizeRemote", PictureScaling::Mode::ResizeRemote},
    };
    const QString captions[] = {QStringLiteral("Fit"), QStringLiteral("1:1"),
                                QStringLiteral("Resize remote")};
    for (int index = 0; index < 3; ++index) {
        const auto [name, mode] = choices[index];
        QAction* item = AddItem(scaling, name, captions[index]);
        item->setCheckable(true);
        item->setChecked(tab->Scaling() == mode);
        modes->addAction(item);
        connect(item, &QAction::triggered, this,
                on([mode = mode](SessionTab* session, bool) { session->SetScaling(mode); }));
    }

    QAction* viewOnly = AddItem(menu, "actViewOnly", QStringLiteral("View only"));
    viewOnly->setCheckable(true);
    viewOnly->setChecked(tab->ViewOnly());
    connect(viewOnly, &QAction::triggered, this,
            on([](SessionTab* session, bool checked) { session->SetViewOnly(checked); }));

    menu->addSeparator();
    connect(AddItem(menu, "actSendCtrlAltDel", QStringLiteral("Send Ctrl-Alt-Del")),
            &QAction::triggered, this,
            on([](SessionTab* session, bool) { session->Toolbar->CtrlAltDelClick(); }));
    connect(AddItem(menu, "actSendHostKey", QStringLiteral("Send ") + tab->HostKey()),
            &QAction::triggered, this, on([](SessionTab* session, bool) {
                session->SendKey(HostKeyName::Keysym(session->HostKey()));
            }));
    menu->addSeparator();
    connect(AddItem(menu, "actNextTab", QStringLiteral("Next tab")), &QAction::triggered, this,
            &SessionMenu::NextTabChosen);
    connect(AddItem(menu, "actDashboard", QStringLiteral("Dashboard")), &QAction::triggered, this,
            &SessionMenu::DashboardChosen);
    connect(AddItem(menu, "actCloseSession", QStringLiteral("Close session")), &QAction::triggered,
            this, on([](SessionTab* session, bool) { session->Close(); }));
}
