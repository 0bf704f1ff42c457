#pragma once

#include "CardHost.h"
#include "PageSwitch.h"
#include "PollThread.h"
#include "SessionRecord.h"
#include "SessionTunnels.h"
#include "UnsavedSessions.h"
#include "ViewerPlaces.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TMainForm;
}
class LaunchRequest;
class QAction;
class QMenu;
class RememberedPassword;
class SecretStore;
class SessionKeys;
class SessionTab;
class SettingsManager;
class SizeChangedThread;
class CardPanel;
class WallSwitch;

// The main window: custom title bar, side menu (master password, visual style), and the page
// control whose first page is the dashboard of session cards.
//
// Constructing it is the program's start-up: it applies the stored visual style, asks for the
// master password when the settings file is protected (unless the desktop's keyring remembers one
// that opens it) and creates one card per readable session.
// When the password is refused, construction stops early and StartupRefused() tells the caller to
// end the program without showing the window. A settings file that cannot be read throws
// IniFileError out of the constructor.
class TMainForm : public QMainWindow, public CardHost, private ViewerPlaces {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    bool StartupRefused() const { return startupRefused_; }

    // Opens the session a link or file names (LaunchRequest) in a tab, unsaved; a request that
    // names none is told why.
    void OpenLaunchRequest(const LaunchRequest& request);
    // Opens an unsaved session in a tab, named after its address (with a number when a saved
    // session or another tab has that name); its tab menu offers "Save as session…". The same
    // address again shows its tab.
    void OpenUnsaved(const SessionRecord& record);

    // Imports the sessions in these files, after showing what they hold (SessionImport).
    void ImportFiles(const QStringList& files);

    // The timing of the poll threads of main windows constructed from now on; tests shorten it.
    static void SetPollTiming(const PollThread::Timing& timing);

    // Opens the session, or makes its tab current when it is open already.
    void OpenSession(const QString& sessionName) override;
    QString MasterPassword() const override { return masterPassword_; }
    QWidget* DialogParent() override { return this; }
    void ServerReachable(const QString& sessionName) override;

    // The dashboard's flow panel: cards appended to it follow the tile and the cards already
    // there.
    CardPanel* FlowPanel() const;

Q_SIGNALS:
    // A card asked for its session to be opened.
    void SessionOpenRequested(const QString& sessionName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyStyle(const QString& name);
    static PollThread::Timing& PollTiming();
    void ApplyStoredStyle(const QString& name);
    bool AskForMasterPassword(SettingsManager& settings, const QString& note);
    // Shows "Forget remembered password" while the keyring remembers the file's password.
    void UpdateForgetButton();
    void btnForgetClick();
    void CreateCards(SettingsManager& settings);
    void FormCreate();
    void FormClose();
    void FormResize();
    void CreateTabMenu();
    void PageControlMouseDown(int tabIndex, const QPoint& globalPosition);
    void PageControlChange(QWidget* shown);
    void MoveHome(const QString& session) override;
    bool MoveToCard(const QString& session) override;
    // The tab behind the page that the tab menu was opened on, or nullptr.
    SessionTab* MenuTab() const;
    // The session tab that is this page of the page control; none for the dashboard.
    SessionTab* TabOf(QWidget* page) const;
    void close1Click();
    void RemoveToolbarClick();
    void Top1Click();
    void Left1Click();
    // Applies a toolbar command of the tab menu to its tab, then gives the keys back to the viewer
    // of the session shown: closing the menu handed them to the form.
    void ToolbarMenuCommand(void (SessionTab::*command)());
    // The user's own widgets get the keyboard back from an embedded viewer.
    void TakeFocusBack();
    void MenuVirtualImageClick();
    void AddSessionClick();
    // Shows sessions just written: a new card for each new name, the new record on the card of a
    // name that was there, and probes them at once.
    void ShowSaved(const std::vector<SessionRecord>& records);
    void btnImportClick();
    void edtQuickConnectReturn();
    void SaveAsSessionClick();
    // The stored session and its password (with the line break the viewer's pipe wants) for
    // opening; false when it cannot be read (a failure of the file is shown).
    bool ReadForOpening(const QString& sessionName, SessionRecord& record, QByteArray& password);
    void btnExportClick();
    // Shows only the cards that match the dashboard's filter and says how many do when not all.
    void edtFilterChange(const QString& text);
    void FocusFilter();
    void btnPaswordClick();
    // Warns that the VNC passwords will be stored readable; true when the user goes on.
    bool ConfirmRemoveProtection();
    void VCLStylesCBChange(int index);
    void UpdateCaptionButtons();
    // Mouse handling on the thin frame around the client area that resizes the borderless window.
    bool HandleFrameMouse(QEvent* event);
    void ShowError(const QString& message);
    // Makes the change to the tab's stored session; an unsaved session has none.
    void StoreControls(SessionTab* tab, const std::function<void(SessionRecord&)>& change);
    // Stores the password (and user) given in a session's tab under the master password in force.
    void SavePassword(const QString& sessionName, const QString& user, const QString& password);
    // Opens the session's tab, its viewer connecting through tunnel when one is given (the tab
    // then owns it); a session through an SSH gateway without one has its tunnel built first.
    void OpenTab(const QString& sessionName, SshTunnel* tunnel);

    std::unique_ptr<Ui::TMainForm> ui;
    std::unique_ptr<SizeChangedThread> SizeSyncThread;
    // The live wall's switch in the dashboard's header; it goes before the cards.
    WallSwitch* wallSwitch_ = nullptr;
    std::unique_ptr<PollThread> CardPollThread;
    int MenuTabIndex = 0;
    QString masterPassword_;
    std::unique_ptr<SecretStore> secretStore_;
    std::unique_ptr<RememberedPassword> remembered_;
    PageSwitch pageSwitch_{*this};
    SessionTunnels tunnels_{this};
    bool startupRefused_ = false;
    QMenu* PopupMenu1 = nullptr;
    // The tab menu's own items, before the session's.
    int tabMenuItems_ = 0;
    SessionKeys* sessionKeys_ = nullptr;
    QAction* SaveAsSession = nullptr;
    // Sessions opened from a link, a file or the quick connect, while their tab is open.
    UnsavedSessions unsaved_;
    QString reconnecting_;
};
