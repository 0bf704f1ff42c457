#pragma once

#include <QRect>
#include <QSize>

// Where a picture of the given aspect ratio (width / height) goes inside a panel: as large as fits,
// centred, with bands above and below when the picture is relatively wider than the panel and left
// and right otherwise. Sizes are truncated toward zero. A panel without area, or a ratio that is
// not positive, places nothing: the result is empty.
QRect LetterBox(QSize panel, double aspectRatio);
