#include "TitleBarButton.h"

#include <QPainter>

TitleBarButton::TitleBarButton(QWidget* parent)
    : QToolButton(parent) {
    setFixedSize(46, 37);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
}

void TitleBarButton::SetGlyph(Glyph glyph) {
    glyph_ = glyph;
    update();
}

void TitleBarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    QColor background(0xFFFFFF);
    if (isDown())
        background = QColor(0xEAEAEA);
    else if (underMouse())
        background = QColor(0xF4F4F4);
    painter.fillRect(rect(), background);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(active ? QColor(0x010101) : QColor(0x999999), 1.0));
    const QPointF centre = QRectF(rect()).center();
    const qreal half = 5;
    const QRectF box(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    switch (glyph_) {
    case Glyph::Minimize:
        painter.drawLine(QPointF(box.left(), centre.y()), QPointF(box.right(), centre.y()));
        break;
    case Glyph::Maximize:
        painter.drawRect(box);
        break;
    case Glyph::Restore:
        painter.drawRect(box.translated(-1.5, 1.5).adjusted(0, 0, -1.5, -1.5));
        painter.drawPolyline(QList<QPointF>{box.topLeft() + QPointF(1.5, 0), box.topRight(),
                                            box.bottomRight() - QPointF(0, 1.5)});
        break;
    case Glyph::Close:
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        break;
    }
}
