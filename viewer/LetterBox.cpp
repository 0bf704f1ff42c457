#include "LetterBox.h"

QRect LetterBox(QSize panel, double aspectRatio) {
    const int w = panel.width();
    const int h = panel.height();
    if (w <= 0 || h <= 0 || !(aspectRatio > 0))
        return {};
    int cx = 0;
    int cy = 0;
    if (aspectRatio > static_cast<double>(w) / h) {
        cx = w;
        cy = static_cast<int>(w / aspectRatio);
    } else {
        cy = h;
        cx = static_cast<int>(aspectRatio * h);
    }
    return {(w - cx) / 2, (h - cy) / 2, cx, cy};
}
