#include "SessionTabBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <utility>

namespace {

const QString DashboardCaption = QStringLiteral("Sessions    ");
constexpr int TabWidth = 75;
constexpr int TabHeight = 30;
constexpr int CaptionTop = 12;

} // namespace

SessionTabBar::SessionTabBar(QWidget* parent)
    : QTabBar(parent) {
    setElideMode(Qt::ElideNone);
    setUsesScrollButtons(true);
}

QSize SessionTabBar::tabSizeHint(int index) const {
    // A long session name widens its tab rather than being cut off under the glyph.
    const int captionWidth = fontMetrics().horizontalAdvance(tabText(index));
    return {std::max(TabWidth, captionWidth + GlyphZoneWidth + 8), TabHeight};
}

QRect SessionTabBar::GlyphZone(int index) const {
    QRect zone = tabRect(index);
    zone.setLeft(zone.right() + 1 - GlyphZoneWidth);
    return zone;
}

void SessionTabBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    for (int index = 0; index < count(); ++index) {
        if (!isTabVisible(index))
            continue;
        QStyleOptionTab option;
        initStyleOption(&option, index);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_TabBarTabShape, option);

        const QRect box = tabRect(index);
        const int textWidth = fontMetrics().horizontalAdvance(caption);
        const QRect textBox(box.left() + (box.width() - textWidth) / 2, box.top() + CaptionTop,
                            textWidth, fontMetrics().height());
        const QColor ink = palette().color(QPalette::WindowText);
        painter.setPen(ink);
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, caption);
        if (caption != DashboardCaption) {
            const QPoint corner(box.right() + 1 - GlyphZoneWidth,
                                box.top() + (box.height() - GlyphZoneWidth) / 2);
            PaintGlyph(painter, QRect(corner, QSize(GlyphZoneWidth, GlyphZoneWidth)), ink);
        }
    }
}

// Three dots one above the other, in the caption's colour so that they read on every style's tab.
void SessionTabBar::PaintGlyph(QPainter& painter, const QRect& box, const QColor& ink) {
    constexpr qreal Radius = 2.5;
    constexpr qreal Step = 7.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const QPointF centre = QRectF(box).center();
    for (const qreal offset : {-Step, 0.0, Step})
        painter.drawEllipse(centre + QPointF(0, offset), Radius, Radius);
    painter.restore();
}

int SessionTabBar::VisibleTabAt(const QPoint& at) const {
    for (int index = 0; index < count(); ++index) {
        if (isTabVisible(index) && tabRect(index).contains(at))
            return index;
    }
    return -1;
}

void SessionTabBar::mousePressEvent(QMouseEvent* event) {
    QTabBar::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    middlePressed_ = -1;
    const int index = VisibleTabAt(at);
    if (index < 0)
        return;
    if (GlyphZone(index).contains(at))
        Q_EMIT GlyphPressed(index, event->globalPosition().toPoint());
    else if (event->button() == Qt::MiddleButton)
        middlePressed_ = index;
}

// A click, not a press: a press dragged off the tab closes nothing.
void SessionTabBar::mouseReleaseEvent(QMouseEvent* event) {
    QTabBar::mouseReleaseEvent(event);
    const int pressed = std::exchange(middlePressed_, -1);
    if (event->button() != Qt::MiddleButton || pressed < 0)
        return;
    const QPoint at = event->position().toPoint();
    if (VisibleTabAt(at) == pressed && !GlyphZone(pressed).contains(at))
        Q_EMIT CloseRequested(pressed);
}
