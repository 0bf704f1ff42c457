#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QWidget>
#include <utility>

// Stands in for the manager's host panel: a native window that records the copy-data reports
// the viewer sends to it, as (kind, payload).
class FakeHostPanel : public QWidget, public QAbstractNativeEventFilter {
public:
    FakeHostPanel();
    ~FakeHostPanel() override;

    quint32 Window() const { return window_; }
    const QList<std::pair<int, qint32>>& Reports() const { return reports_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    quint32 window_ = 0;
    quint32 copyDataAtom_;
    QList<std::pair<int, qint32>> reports_;
};
