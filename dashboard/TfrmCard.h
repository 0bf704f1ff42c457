#pragma once

#include "CardFace.h"
#include "WindowSystem.h"

#include <QColor>
#include <QWidget>
#include <optional>

class QFrame;
class SessionCard;

// The dashboard's tile for one saved session on screen (292 x 186): it shows a SessionCard, its
// name, the address it connects to, whether the host answered the last probe, whether it uses an
// encryption plug-in and whether it is view-only. A click opens the session; the settings icon
// opens the session editor on it; the remove icon deletes it after asking. From the keyboard, Tab
// stops on the card, then on its remove and its settings icon; Enter or Space acts on the stop
// that has the focus.
//
// One widget that paints its own face (CardFace says what goes where). The dashboard makes these
// only for the cards on screen and gives each in turn another card to show as the user scrolls or
// filters; a card that is not on screen has none. The face's frame and colours come from the
// application's style sheet (the TfrmCard rules of each style; "color" is the text), or, with the
// system style, from the palette on a white face.
//
// The preview: while its card previews a viewer window, the widget hosts that window in its
// preview panel under an input shield that keeps the pointer from it, so a click on the preview is
// a click on the card. The panel is a child widget with a native window of its own, made on the
// first preview (only a widget that shows a preview pays for one) and kept.
//
// UI thread only. The card shown must outlive its showing: a SessionCard stops its widget's
// showing as it is destroyed.
class TfrmCard : public QWidget {
    Q_OBJECT
    // The colour of the focus ring, for a style sheet to choose one that stands out from its card
    // (qproperty-focusColor); the palette's highlight when none is set.
    Q_PROPERTY(QColor focusColor READ FocusColor WRITE SetFocusColor)

public:
    explicit TfrmCard(QWidget* parent = nullptr);
    ~TfrmCard() override;
    TfrmCard(const TfrmCard&) = delete;
    TfrmCard& operator=(const TfrmCard&) = delete;

    // Shows card from now on (nullptr: none), hosting its preview window when it has one. Returns
    // the viewer window that it hosted for the card it showed before, which is still a child of
    // its preview panel: the caller moves it out of sight before this widget shows another preview
    // or goes. 0 when it hosted none.
    NativeWindow Show(SessionCard* card);
    SessionCard* Card() const { return card_; }
    // The card's face changed: repaints, and hosts the preview window that the card has now, or
    // forgets the one that its caller has taken back.
    void CardChanged();

    // The panel that hosts the viewer window of a preview.
    QWidget* PreviewArea();

    // Shows the card this many times its size (the live wall's larger tiles), the face scaled as
    // a whole; 1 by default.
    void SetScale(qreal scale);
    qreal Scale() const { return scale_; }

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
    // The face of the card shown; an empty one while none is.
    const CardFace& Face() const;
    void Activate(CardFace::Zone zone);
    void PaintFrame(QPainter& painter);
    void PaintLivePicture(QPainter& painter, const QImage& picture, const QString& note);
    // A point of the widget in the face's own coordinates, and a rectangle of the face in the
    // widget's.
    QPoint FacePoint(QPointF point) const;
    QRect Scaled(const QRect& rect) const;
    void UpdateAccessibleName();
    // Hosts the card's preview window, or lets go of a window no longer previewed.
    void SyncPreview();

    SessionCard* card_ = nullptr;
    QFrame* previewPanel_ = nullptr;
    qreal scale_ = 1;
    NativeWindow hosted_ = 0;
    NativeWindow previewShield_ = 0;
    std::optional<CardFace::Zone> pressed_;
    int focusStop_ = 0;
    QColor focusColor_;
};
