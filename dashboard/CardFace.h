#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// What a session card shows, where, and what each place of it means, for both of its faces. The
// card paints these items, hit-tests clicks and tooltips against them and moves its keyboard focus
// over their stops; none of it needs a widget, so it is tested without a screen.
//
// Coordinates are the card's own: 292 x 186, the face inset 3 pixels on every side, every place at
// the spot the card was designed with. A plain value, UI thread only (font metrics).
class CardFace {
public:
    // Which reachability picture the card shows; None right after a preview, until the next probe.
    enum class Reachability { None, Offline, Online, HostUp };
    // The places of a card. Face is the card itself: a click anywhere on it that no icon takes
    // opens the session.
    enum class Zone {
        Face,
        Name,
        Address,
        Reachability,
        Encryption,
        Input,
        Remove,
        Settings,
        PreviewName,
        Preview
    };

    // One thing painted: a picture (an SVG resource, drawn centred at pictureSize) or a text.
    struct Item {
        Zone zone;
        QRect rect;
        QString picture;
        QSize pictureSize;
        QString text;
        QString toolTip;
    };

    static constexpr QSize CardSize{292, 186};
    static constexpr QRect FaceRect{3, 3, 286, 180};
    // Where the window layer hosts a session's live viewer window in the preview face.
    static constexpr QRect PreviewRect{53, 39, 185, 107};

    // The name that the card's handlers use. A name that wraps to more lines than its place holds
    // is drawn from the top, so that its beginning stays readable, and its tooltip has it all.
    void SetName(const QString& name);
    const QString& Name() const { return name_; }
    // Measured when first asked (to paint or hit-test the face), not when the name is set: a
    // dashboard of ten thousand sessions shows a few dozen of them.
    bool NameFits() const;

    // The line under the name, the encryption and input pictures.
    void SetIndicators(const QString& address, bool encrypted, bool viewOnly);
    const QString& Address() const { return address_; }
    // Ignored in the preview face, where poll results are dropped. toolTip says how the state was
    // learnt; without one the picture's plain name is its tooltip.
    void SetReachability(Reachability reachability, const QString& toolTip = {});
    Reachability ShownReachability() const { return reachability_; }
    const QString& ReachabilityToolTip() const { return reachabilityToolTip_; }
    // Whether a poll answer has been shown: before the first, the face shows offline, which then
    // says nothing of the host.
    bool Answered() const { return answered_; }

    // Preview face: only the preview and the name above it. Leaving it shows no reachability
    // picture until the next probe.
    void SetPreview(bool shown);
    bool PreviewShown() const { return preview_; }

    // What the current face shows, in painting order.
    QList<Item> Items() const;
    // The place under point: an icon or a picture where there is one, else Face inside the face;
    // nothing in the margin around it.
    std::optional<Zone> ZoneAt(QPoint point) const;
    // The tooltip of the place under point; empty where there is none.
    QString ToolTipAt(QPoint point) const;
    // The stops of the keyboard focus in this face, in Tab order: the card, then its icons.
    QList<Zone> FocusStops() const;
    // Where a focus stop is drawn.
    static QRect RectOf(Zone zone);
    // The font a text place is drawn in (its family is the designed one; the system substitutes).
    static QFont FontOf(Zone zone);
    // How a text place is laid out in its rectangle.
    int TextFlagsOf(Zone zone) const;

private:
    QString name_;
    QString address_;
    bool encrypted_ = false;
    bool viewOnly_ = false;
    mutable std::optional<bool> nameFits_;
    bool preview_ = false;
    Reachability reachability_ = Reachability::Offline;
    QString reachabilityToolTip_;
    bool answered_ = false;
};
