#include "TitleBar.h"

#include <QMouseEvent>
#include <QWindow>

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    // The window manager moves the window itself, with its own snapping and multi-screen rules.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    QWidget* top = window();
    top->isMaximized() ? top->showNormal() : top->showMaximized();
    event->accept();
}
