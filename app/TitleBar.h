#pragma once

#include <QWidget>

// The custom title bar's panel: dragging it moves the window, a double click maximises or
// restores it. Its colours are fixed and do not follow the visual style.
class TitleBar : public QWidget {
    Q_OBJECT

public:
    explicit TitleBar(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
