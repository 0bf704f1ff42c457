#pragma once

#include <QToolButton>

// A caption button of the custom title bar, drawn by hand in the title bar's fixed colours, so
// that no visual style changes it: a dark glyph on white, lighter backgrounds on hover and press,
// grey while the window is inactive.
class TitleBarButton : public QToolButton {
    Q_OBJECT

public:
    enum class Glyph { Minimize, Maximize, Restore, Close };

    explicit TitleBarButton(QWidget* parent = nullptr);

    void SetGlyph(Glyph glyph);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_ = Glyph::Close;
};
