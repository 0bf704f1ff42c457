#pragma once

#include "WallLook.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QTimer>
#include <optional>

class CardPanel;
class LiveWall;
class QCheckBox;
class QComboBox;
class QWidget;
class SessionCard;

// The dashboard's live wall: the "Live" switch and the tile size beside the filter, and what they
// drive. While the switch is on, every card on screen whose session has no tab shows the live
// picture of its session, which one LiveWall process brings for all of them; the filter and the
// groups choose what is on screen, and what scrolls away or is filtered out gets no updates. The
// sizes grow the cards into a wall of larger tiles, the largest a quarter of the dashboard, which
// follows the dashboard's size once a resize settles.
// Turning the switch off asks the wall's program to end, so every wall connection with it, without
// waiting for it (LiveWall::Stop), and gives the cards their faces and size back; a program still
// ending when this object goes, at the manager's end, is waited for then, at most its grace,
// before it is killed.
//
// UI thread only. panel must outlive this object.
class WallSwitch : public QObject {
    Q_OBJECT

public:
    // program: the wall's executable.
    WallSwitch(CardPanel& panel, QString program, QObject* parent = nullptr);
    ~WallSwitch() override;
    WallSwitch(const WallSwitch&) = delete;
    WallSwitch& operator=(const WallSwitch&) = delete;

    // The switch and the size list, for the dashboard's header to place; made on the first call.
    QWidget* Controls();
    bool On() const;
    void SetOn(bool on);
    // The tile sizes, smallest first, as the size list offers them.
    static QStringList SizeNames();
    // Puts the switch and the size where the user left them for this settings file (WallLook),
    // and keeps every later change of either there. A wall left on is turned on from the event
    // loop, once the window that is about to show has shown.
    void Restore(const QString& settingsFile);

Q_SIGNALS:
    // The wall's program could not be started or ended by itself; the switch is off again.
    void Failed(const QString& reason);

private:
    // Tells the wall which cards are on screen now, and what the poll knows of their hosts.
    void Follow();
    // A session on the wall was edited: the wall is told at once, so that its tile starts afresh.
    void Restate(SessionCard* card);
    // A session was removed: its connection ends at once, not after the grace of a tile away.
    void Remove(const QString& name);
    void Show(const QString& name, const QImage& picture);
    void ShowState(const QString& name, const QString& state, const QString& detail);
    // The cards' scale for a size of the list.
    qreal ScaleFor(int index) const;
    // The size of a card's face, where its picture goes, at scale.
    static QSize FaceFor(qreal scale);
    // The user chose another tile size.
    void SizeChosen();
    void ApplySize();
    // The dashboard's band has settled at a new size: a size that depends on it is worked out
    // again, and the wall told only when the tiles change.
    void Refit();
    // Gives every card that showed a live picture its face back.
    void ClearPictures();
    // Keeps the switch and the size for the next start, once restored.
    void Remember() const;

    CardPanel& panel_;
    QString program_;
    std::optional<WallLook> look_;
    QWidget* controls_ = nullptr;
    QCheckBox* live_ = nullptr;
    QComboBox* size_ = nullptr;
    LiveWall* wall_ = nullptr;
    // The sessions handed to the wall, and the reachability last told of each.
    QSet<QString> put_;
    QHash<QString, int> toldReach_;
    QSet<QString> pictured_;
    // The poll's answers change the cards' lights; the wall hears of them at this pace.
    QTimer reachPace_;
    // A resize drag changes the band many times a second; the tiles follow once it settles, so
    // that the wall's connections are not made anew at every step.
    QTimer bandSettle_;
    // The face size the wall was last told.
    QSize toldFace_;
};
