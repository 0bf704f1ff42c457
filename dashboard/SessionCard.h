#pragma once

#include "CardFace.h"
#include "PollTarget.h"
#include "Reachability.h"
#include "SessionRecord.h"
#include "WindowSystem.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <mutex>

class CardHost;
class CardPanel;
class QWidget;
class TfrmCard;

// The card of one saved session, as the dashboard keeps it whether it is on screen or not: the
// card's own copy of the session, what its face shows (CardFace), the viewer window it previews,
// and the handlers of its clicks (open, edit, remove). It has no widget: a TfrmCard shows it while
// it is on screen, so ten thousand sessions cost ten thousand of these and a few dozen widgets.
//
// Thread: everything runs on the UI thread except HostAddress and Target, which the poll thread
// calls through CardList::PollTargets. The session copy is guarded by the card's lock, taken by
// every write of the copy and by HostAddress and Target.
//
// Ownership: created with no parent, then registered in CardList, which owns it from then on and
// releases it on Remove; the dashboard's CardPanel lists it, and if the panel goes first (at
// program end) it releases the cards it lists, each unregistering itself as it is destroyed. host
// must outlive the card.
//
// Faces: the normal face shows name, address, one reachability, one encryption and one input
// picture and both icons; the preview face shows only the preview and the name above it.
// ShowPreviewFace and HidePreviewFace switch the face; ShowPreview(window) and HidePreview wrap
// them with the window that the card previews, which the TfrmCard showing the card hosts.
class SessionCard : public QObject {
    Q_OBJECT

public:
    explicit SessionCard(CardHost& host);
    ~SessionCard() override;
    SessionCard(const SessionCard&) = delete;
    SessionCard& operator=(const SessionCard&) = delete;

    // The card-creation steps in their order: construct, CardList::Add under name, append to
    // panel (when there is one), SetName, SetSession. name is used as given: the editor has
    // normalised it, and a stored section name is what it is. The caller has the panel lay out
    // again after its last card.
    static SessionCard* Create(CardHost& host, CardPanel* panel, const QString& name,
                               const SessionRecord& record);

    // The card shows name, on both faces; from now on it is the session name that the card's
    // handlers use.
    void SetName(const QString& name);
    const QString& Name() const { return face_.Name(); }
    // Copies record into the session copy under the card's lock, then RefreshIndicators.
    void SetSession(const SessionRecord& record);
    // A copy of the session copy, for the UI thread (only the UI thread writes it).
    SessionRecord Session() const;
    // The address line shows the repeater address for a repeater session, else the host; the
    // encryption and input pictures follow useEncryption and viewOnly.
    void RefreshIndicators();
    // The session copy's group ("" for none).
    QString Group() const;
    // The session copy's host value, also for a repeater session. Safe on any thread.
    QString HostAddress() const;
    // What the poll pass checks, safe on any thread: a repeater session's server has no address
    // that the manager may probe, so its repeater's address stands in for it.
    PollTarget Target(const QString& name) const;
    // Shows the picture of the answer (offline for Unknown too) with toolTip saying which answer
    // was seen; ignored while the preview face is shown. An answer that changes nothing repaints
    // nothing. An answer that the server is reachable after one that it was not (or before any)
    // tells the host, ServerReachable, also while the preview face is shown.
    void SetReachability(Reachability reachability, const QString& toolTip);
    CardFace::Reachability ShownReachability() const { return face_.ShownReachability(); }
    // What the face shows now, where.
    const CardFace& Face() const { return face_; }

    // The preview face: the preview and name shown, everything else hidden, poll results ignored
    // from now on.
    void ShowPreviewFace();
    // Back to the normal face, with no reachability picture shown until the next poll result.
    void HidePreviewFace();
    bool PreviewShown() const { return face_.PreviewShown(); }
    // The preview face, showing window (another process's: a session's viewer). The TfrmCard
    // that shows the card hosts it in its preview panel; while none does (the card is scrolled
    // away or filtered out), the panel keeps it out of sight.
    void ShowPreview(NativeWindow window);
    // Back to the normal face. The caller has taken the window back first.
    void HidePreview();
    // The window previewed; 0 in the normal face.
    NativeWindow PreviewWindow() const { return previewWindow_; }

    // The live wall's latest picture of the session, which the card shows in place of its face's
    // artwork (name, address, pictures and icons over it) while it is set and no preview is; a
    // null picture gives the face back.
    void SetLivePicture(const QImage& picture);
    const QImage& LivePicture() const { return livePicture_; }
    // A word of the live wall's over the card (a refused password, say); empty for none.
    void SetLiveNote(const QString& note);
    const QString& LiveNote() const { return liveNote_; }

    // The widget showing the card now, or nullptr while it is not on screen.
    TfrmCard* Widget() const { return widget_; }

    // Calls CardHost::OpenSession with the card's name.
    void RelativePanel2Click();
    // Asks "Remove session NAME?"; on Remove, erases the session's section, then unregisters the
    // card (released after this handler has returned) and takes it off the dashboard. A write that
    // fails is shown to the user and leaves the card as it is.
    void imgRemoveClick();
    // Opens the session editor in edit mode with the master password in force now; refreshes the
    // indicators however it was closed.
    void imgSettingsClick();

private:
    friend class CardList;
    friend class CardPanel;
    friend class TfrmCard;

    // Replaces the session copy under the card's lock, without touching the face: the editor's
    // store-back in edit mode, before imgSettingsClick refreshes the indicators.
    void StoreSession(const SessionRecord& record);
    bool ConfirmRemove(const QString& name);
    // The card's questions and errors belong to its widget, or to the main window when it has none.
    QWidget* DialogParent() const;
    // The face changed: the widget showing it repaints, the panel looks after the preview.
    void Changed();

    CardHost& host_;
    mutable std::mutex sessionMutex_;
    SessionRecord session_;
    CardFace face_;
    NativeWindow previewWindow_ = 0;
    QImage livePicture_;
    QString liveNote_;
    CardPanel* panel_ = nullptr;
    TfrmCard* widget_ = nullptr;
    // How many registry entries hold the card; the registry's mutex guards it.
    int registrations_ = 0;
    // The last poll answer saw the server reachable.
    bool reachable_ = false;
};
