#include "TSplitView.h"

#include <QLayout>
#include <QPropertyAnimation>
#include <algorithm>

TSplitView::TSplitView(QWidget* parent)
    : QWidget(parent)
    , slide_(new QPropertyAnimation(this, "maximumWidth", this)) {
    setMinimumWidth(0);
    setMaximumWidth(0);
    slide_->setDuration(150);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    setAttribute(Qt::WA_StyledBackground);
    // A fixed width while open keeps the page control from squeezing the menu. Only a slide that
    // ends opened fixes it: a slide cut short by stop() never finishes, and a closing one leaves
    // the menu closed.
    //
    // A closed menu is hidden, not only narrowed to nothing: its controls would still take the
    // keyboard from Tab, out of sight.
    connect(slide_, &QPropertyAnimation::finished, this, [this] {
        if (opened_)
            setMinimumWidth(OpenedWidth());
        else
            hide();
    });
    hide();
}

void TSplitView::Open() {
    if (opened_)
        return;
    opened_ = true;
    show();
    SlideTo(OpenedWidth());
}

void TSplitView::Close() {
    if (!opened_)
        return;
    opened_ = false;
    SlideTo(0);
}

int TSplitView::OpenedWidth() const {
    return std::max(DesignedWidth, layout() ? layout()->sizeHint().width() : 0);
}

void TSplitView::SlideTo(int width) {
    slide_->stop();
    slide_->setStartValue(maximumWidth());
    slide_->setEndValue(width);
    // The fixed width of an open menu would hold it against the slide.
    setMinimumWidth(0);
    slide_->start();
}
