#include "TGroupHeader.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace {

constexpr int ArrowBox = 16;

} // namespace

TGroupHeader::TGroupHeader(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(HeaderHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TGroupHeader::Show(const QString& path, const QString& title, int depth, int count,
                        bool collapsed) {
    path_ = path;
    title_ = title;
    depth_ = depth;
    count_ = count;
    collapsed_ = collapsed;
    setAccessibleName(Text());
    setAccessibleDescription(collapsed ? tr("collapsed group") : tr("open group"));
    setToolTip(path);
    update();
}

QString TGroupHeader::Text() const {
    return QStringLiteral("%1 (%2)").arg(title_).arg(count_);
}

void TGroupHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    const int left = depth_ * IndentPerLevel;
    const QRectF arrow(left + 2, (height() - ArrowBox) / 2.0, ArrowBox, ArrowBox);
    QPainterPath chevron;
    if (collapsed_) {
        chevron.moveTo(arrow.left() + 5, arrow.top() + 3);
        chevron.lineTo(arrow.right() - 4, arrow.center().y());
        chevron.lineTo(arrow.left() + 5, arrow.bottom() - 3);
    } else {
        chevron.moveTo(arrow.left() + 3, arrow.top() + 5);
        chevron.lineTo(arrow.center().x(), arrow.bottom() - 4);
        chevron.lineTo(arrow.right() - 3, arrow.top() + 5);
    }
    painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);

    QFont font = this->font();
    font.setFamily(QStringLiteral("Segoe UI"));
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    const QRect text = rect().adjusted(left + ArrowBox + 10, 0, -8, 0);
    const QString shown = painter.fontMetrics().elidedText(Text(), Qt::ElideMiddle, text.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);
    const int lineStart = text.left() + painter.fontMetrics().horizontalAdvance(shown) + 12;
    if (lineStart < width() - 8) {
        QColor rule = ink;
        rule.setAlphaF(0.25);
        painter.setPen(QPen(rule, 1));
        painter.drawLine(lineStart, height() / 2, width() - 8, height() / 2);
    }
    if (hasFocus()) {
        option.rect = rect().adjusted(left, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TGroupHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT ToggleRequested(path_, !collapsed_);
}

void TGroupHeader::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT ToggleRequested(path_, !collapsed_);
        return;
    case Qt::Key_Left:
        if (!collapsed_)
            Q_EMIT ToggleRequested(path_, true);
        return;
    case Qt::Key_Right:
        if (collapsed_)
            Q_EMIT ToggleRequested(path_, false);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
