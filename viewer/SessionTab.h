#pragma once

#include "PictureScaling.h"
#include "ToolbarPlacement.h"
#include "WindowSystem.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class ConnectionNotice;
class FullScreenWindow;
class MyPanel;
class SessionConnection;
class QBoxLayout;
class QLabel;
class QScreen;
class QScrollBar;
class QTabWidget;
class QTimer;
class QWidget;
class TfraTopPanel;
class ViewerProcess;

// One open session: a page of the main window's page control holding the toolbar and the host
// panel into which the viewer's window is taken and kept letter-boxed.
//
// Construction makes the page the active one at once (the page control's owner tells that switch
// from the user's), starts the viewer or takes one already started, and returns: the viewer's
// window is looked for whenever the window system tells that one may have come, never by waiting
// on the UI thread, and is embedded as soon as it is found (Embedded()). When none comes within
// WindowSearchLimit while the viewer runs, the page is hidden and released and the tab leaves the
// registry, without a word. A viewer that could not start, or that ends, before or after its
// window was embedded, is reported in the host panel with its reason, "Reconnect" and "Close";
// such a tab stays, so that the user reads why.
// While the viewer runs, Connection carries out the rule of a session that is not connected (its
// notice, the password prompt, the attempts to connect again), through the same viewer and window.
//
// The tab lives as long as its page and goes with it; a closed or failed tab is never used again.
// The viewer's window is always detached before the page that hosts it goes. UI thread only.
class SessionTab : public QObject {
    Q_OBJECT

public:
    // How long the viewer's window is waited for.
    static constexpr std::chrono::milliseconds WindowSearchLimit{6000};
    // For tests, which need not wait six seconds for a window that never comes. UI thread only.
    static void SetWindowSearchLimit(std::chrono::milliseconds limit);

    // Starts the viewer, naming to it the host panel's window to create its window in.
    using ViewerStart = std::function<void(NativeWindow host)>;

    // The tab takes viewer over. Given start, the tab starts it once the host panel exists, and
    // looks for its window in the host panel; otherwise viewer was started, or failed to, before,
    // and its window is looked for among the top-level windows.
    SessionTab(const QString& className, const QString& name, QTabWidget* pageControl,
               ViewerProcess* viewer, const ViewerStart& start = {});
    // Runs before the page's widgets go (the tab is the page's first child), so the viewer's
    // window is detached rather than destroyed with the host panel.
    ~SessionTab() override;

    bool Captured() const { return Window != 0; }

    // Letter-boxes the viewer's window in the host panel by the viewer's aspect ratio.
    void FitWindow();
    // Re-fits when the viewer's window no longer has the size of the last fit; a window that has
    // gone, or that is shown in a card's preview, is left alone.
    void CheckSize();
    // Tells the viewer the host panel's window: kind 0 asks for the aspect ratio, kind 1 for the
    // number of screens.
    void AnnounceHost(int kind);
    // Asks the viewer to close, unregisters the tab (its page goes) and detaches the window, so one
    // that stays open becomes a top-level window again: the same as the toolbar's Close button.
    void Close();
    void HideToolbar();
    void ToolbarTop();
    void ToolbarLeft();
    // Takes the window back from a card's preview and fits it.
    void Reattach();
    NativeWindow ViewerWindow() const { return Window; }
    // The window now lives in a card's preview, where fitting it to this tab would break it.
    void SetInPreview(bool inPreview) { inPreview_ = inPreview; }
    // Gives the keyboard to the viewer (to the notice's controls while it shows); nothing while
    // the viewer's question about a certificate waits: the keyboard is the question's.
    void FocusViewer();
    // A window manager may move the focus on its own a moment after it was given (activating the
    // manager's window anew, or falling back to it when a window of another program closed):
    // what gives the keyboard to the viewer does so once more after this long.
    static constexpr int FocusAgainMs = 300;
    // Hides the page, detaches the viewer's window and forgets it, and releases the page once the
    // current event has been handled. Closing comes first, while the page is still shown.
    void Retire();

    // The keyboard and the screen of the session, each told to the viewer at once; SetControls
    // gives the stored ones, the setters below the user's choices (which ControlsChanged tells).
    void SetControls(bool grab, PictureScaling::Mode scaling, const QString& hostKey);
    bool KeyboardGrab() const { return keyboardGrab_; }
    void SetKeyboardGrab(bool grab);
    PictureScaling::Mode Scaling() const { return scaling_; }
    void SetScaling(PictureScaling::Mode mode);
    bool ViewOnly() const { return viewOnly_; }
    void SetViewOnly(bool viewOnly);
    const QString& HostKey() const { return hostKeyName_; }
    // A name that is no key's means F8.
    void SetHostKey(const QString& name);
    // Presses and releases a key on the remote, the host key among them.
    void SendKey(quint32 keysym);
    // The viewer's window covers the monitor, shown by this session's scaling, until
    // LeaveFullScreen; a session in full screen on another monitor moves there.
    void EnterFullScreen(QScreen* screen);
    void LeaveFullScreen();
    // The monitor the session covers, or nullptr.
    QScreen* FullScreenMonitor() const;
    // The window the session's menu is shown over: the full-screen window or the page.
    QWidget* MenuParent() const;
    // What the view shows of the session's scaling just now: the word shown when the server
    // would not resize, the scroll bars of a 1:1 view.
    QLabel* ScalingNotice() const { return notice_; }
    QScrollBar* HorizontalBar() const { return horizontalBar_; }
    QScrollBar* VerticalBar() const { return verticalBar_; }

    QWidget* ToolbarHolder = nullptr;
    TfraTopPanel* Toolbar = nullptr;
    QString Name;
    int FitWidth = 0;
    int FitHeight = 0;
    QWidget* Page = nullptr;
    NativeWindow Window = 0;
    MyPanel* HostPanel = nullptr;
    ConnectionNotice* Notice = nullptr;
    SessionConnection* Connection = nullptr;

Q_SIGNALS:
    // The viewer's window has been taken into the host panel and fitted.
    void Embedded();
    // The session is closing: its page is about to be hidden and its window detached.
    void Closing();
    // The user asked for the ended session to be started again; the tab is to be closed first.
    void ReconnectRequested(const QString& name);
    // The user pressed one of the manager's keys in the viewer (a ViewerMessage::ManagerKey).
    void ManagerKeyPressed(int key);
    // The keyboard grab or the scaling changed by the user's choice, to be stored.
    void ControlsChanged();
    // The user chose another picture quality in the viewer's settings, applied already.
    void PictureQualityChosen(const QString& encoding, int jpegQuality, int compressLevel);
    // The user asked for the password given in the tab to be stored with the session.
    void PasswordToSave(const QString& name, const QString& user, const QString& password);

private:
    // Puts the toolbar where it is asked for, the same whichever position it had before.
    void PlaceToolbar(ToolbarPlacement::Position position);
    void LookForWindow();
    void Embed(NativeWindow window);
    void EndSearch();
    void GiveUpSearch();
    void ViewerEnded();
    void QuestionChanged(bool waiting);

    // Sends the viewer everything of the keyboard and the screen.
    void SendControls();
    void ShowResizeRefused();

    QString className_;
    // Where the viewer's window is to come: inside the host panel, or among the top-level windows.
    bool inHostPanel_;
    std::unique_ptr<WindowWatch> search_;
    QTimer* searchLimit_ = nullptr;
    QTabWidget* pageControl_;
    QBoxLayout* pageLayout_ = nullptr;
    bool inPreview_ = false;
    bool questionWaiting_ = false;
    bool keyboardGrab_ = false;
    PictureScaling::Mode scaling_ = PictureScaling::Mode::Fit;
    bool viewOnly_ = false;
    QString hostKeyName_ = QStringLiteral("F8");
    QWidget* viewArea_ = nullptr;
    QLabel* notice_ = nullptr;
    QScrollBar* horizontalBar_ = nullptr;
    QScrollBar* verticalBar_ = nullptr;
    FullScreenWindow* fullScreen_ = nullptr;
    ViewerProcess* viewer_;
};
