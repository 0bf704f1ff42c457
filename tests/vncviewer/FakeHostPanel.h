#pragma once

#include "WindowSystem.h"

#include <QList>
#include <QWidget>
#include <utility>

// Stands in for the manager's host panel: a native window that records the copy-data reports
// the viewer sends to it, as (kind, payload), received the way the manager receives them.
class FakeHostPanel : public QWidget {
public:
    FakeHostPanel();
    ~FakeHostPanel() override;

    NativeWindow Window() const { return window_; }
    const QList<std::pair<int, qint32>>& Reports() const { return reports_; }

private:
    NativeWindow window_ = 0;
    QList<std::pair<int, qint32>> reports_;
};
