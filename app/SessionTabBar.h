#pragma once

#include <QTabBar>

class QPainter;

// The tab strip of the main window's page control. Each tab shows its page's caption, trailing
// blanks included, so the visible text sits left of centre, and every tab but the dashboard's
// carries a menu glyph in its right 32 pixels. A press of any mouse button in that zone (the
// dashboard's tab has one too) asks for the tab menu; a left press selects the tab first. A middle
// click elsewhere on a tab asks for the tab to be closed.
class SessionTabBar : public QTabBar {
    Q_OBJECT

public:
    static constexpr int GlyphZoneWidth = 32;

    explicit SessionTabBar(QWidget* parent = nullptr);

    // The glyph zone of a tab: its rectangle's right 32 pixels.
    QRect GlyphZone(int index) const;

Q_SIGNALS:
    void GlyphPressed(int index, const QPoint& globalPosition);
    void CloseRequested(int index);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static void PaintGlyph(QPainter& painter, const QRect& box, const QColor& ink);
    // The visible tab whose rectangle holds the point, or -1.
    int VisibleTabAt(const QPoint& at) const;

    // The tab a middle press went down on outside its glyph zone, or -1.
    int middlePressed_ = -1;
};
