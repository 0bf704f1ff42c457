#pragma once

#include "CardFace.h"
#include "PollTarget.h"
#include "Reachability.h"
#include "SessionRecord.h"
#include "WindowSystem.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <mutex>

class CardHost;
class QFrame;

// The dashboard's tile for one saved session (292 x 186): its name, the address it connects to,
// whether the host answered the last probe, whether it uses an encryption plug-in and whether it is
// view-only. A click opens the session; the settings icon opens the session editor on it; the
// remove icon deletes it after asking. From the keyboard, Tab stops on the card, then on its remove
// and its settings icon; Enter or Space acts on the stop that has the focus.
//
// One widget that paints its own face (CardFace says what goes where): a dashboard of a thousand
// sessions is a thousand light widgets. The face's frame and colours come from the application's
// style sheet (the TfrmCard rules of each style; "color" is the text), or, with the system style,
// from the palette on a white face.
//
// Thread: everything runs on the UI thread except HostAddress and Target, which the poll thread
// calls through CardList::PollTargets. The card's session copy is guarded by the card's lock, taken
// by every write of the copy and by HostAddress and Target.
//
// Ownership: created with no parent, then registered in CardList, which owns it from then on and
// releases it on Remove; it also lives in the dashboard's flow panel, and if that goes first (at
// program end) the card unregisters itself as it is destroyed. host must outlive the card.
//
// Faces: the normal face shows name, address, one reachability, one encryption and one input
// picture and both icons; the preview face shows only the preview panel and the name above it.
// ShowPreviewFace and HidePreviewFace switch the face; ShowPreview(window) and HidePreview wrap
// them with the hosting of the viewer's window.
class TfrmCard : public QWidget {
    Q_OBJECT
    // The colour of the focus ring, for a style sheet to choose one that stands out from its card
    // (qproperty-focusColor); the palette's highlight when none is set.
    Q_PROPERTY(QColor focusColor READ FocusColor WRITE SetFocusColor)

public:
    TfrmCard(QWidget* parent, CardHost& host);
    ~TfrmCard() override;
    TfrmCard(const TfrmCard&) = delete;
    TfrmCard& operator=(const TfrmCard&) = delete;

    // The card-creation steps in their order: construct with no parent, CardList::Add under name,
    // append to flowPanel (to its layout when it has one), SetName, SetSession, show. name is used
    // as given: the editor has normalised it, and a stored section name is what it is. The caller
    // realigns the flow panel after its last card.
    static TfrmCard* Create(CardHost& host, QWidget* flowPanel, const QString& name,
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
    // The session copy's host value, also for a repeater session. Safe on any thread.
    QString HostAddress() const;
    // What the poll pass checks, safe on any thread: a repeater session's server has no address
    // that the manager may probe, so its repeater's address stands in for it.
    PollTarget Target(const QString& name) const;
    // Shows the picture of the answer (offline for Unknown too) with toolTip saying which answer
    // was seen; ignored while the preview face is shown. An answer that the server is reachable
    // after one that it was not (or before any) tells the host, ServerReachable.
    void SetReachability(Reachability reachability, const QString& toolTip);
    CardFace::Reachability ShownReachability() const { return face_.ShownReachability(); }
    // What the face shows now, where: for the card's own painting, and for tests.
    const CardFace& Face() const { return face_; }

    // The preview face: the preview panel and name shown, everything else hidden, poll results
    // ignored from now on. Hosting the viewer's window in PreviewArea is the window layer's.
    void ShowPreviewFace();
    // Back to the normal face, with no reachability picture shown until the next poll result.
    // The window layer has taken the viewer window back before this.
    void HidePreviewFace();
    bool PreviewShown() const { return face_.PreviewShown(); }
    // Hosts another process's window (a session's viewer) in the preview panel, sized to it, under
    // an input shield that keeps the pointer from it, and shows the preview face; a click on the
    // preview is a click on the card.
    void ShowPreview(NativeWindow window);
    // Back to the normal face. The caller has taken the window back first.
    void HidePreview();
    // The panel that the window layer parents the viewer window to: a child widget with a native
    // window of its own, made on the first call (only a card that shows a preview pays for one)
    // and kept; shown only in the preview face.
    QWidget* PreviewArea();

    // Calls CardHost::OpenSession with the card's name.
    void RelativePanel2Click();
    // Asks "Remove session NAME?"; on Remove, erases the session's section, then unregisters the
    // card (released after this handler has returned) and hides it. A write that fails is shown
    // to the user and leaves the card as it is.
    void imgRemoveClick();
    // Opens the session editor in edit mode with the master password in force now; refreshes the
    // indicators however it was closed.
    void imgSettingsClick();

    QColor FocusColor() const;
    void SetFocusColor(const QColor& colour);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Replaces the session copy under the card's lock, without touching the face: the editor's
    // store-back in edit mode, before imgSettingsClick refreshes the indicators.
    void StoreSession(const SessionRecord& record);
    bool ConfirmRemove(const QString& name);
    void Activate(CardFace::Zone zone);
    void PaintFrame(QPainter& painter);
    void UpdateAccessibleName();

    CardHost& host_;
    mutable std::mutex sessionMutex_;
    SessionRecord session_;
    CardFace face_;
    QFrame* previewPanel_ = nullptr;
    NativeWindow previewWindow_ = 0;
    std::optional<CardFace::Zone> pressed_;
    int focusStop_ = 0;
    QColor focusColor_;
    NativeWindow previewShield_ = 0;
    // The last poll answer saw the server reachable.
    bool reachable_ = false;
};
