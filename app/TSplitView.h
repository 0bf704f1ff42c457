#pragma once

#include <QWidget>

class QPropertyAnimation;

// The side menu: a panel docked at the left that slides open to its full width (200 pixels, or
// what its contents need when that is more) and closed to nothing, hidden once it is closed so that
// none of its controls takes the keyboard. IsOpened() tells the state it is heading for, also while
// it still slides.
class TSplitView : public QWidget {
    Q_OBJECT

public:
    static constexpr int DesignedWidth = 200;

    explicit TSplitView(QWidget* parent = nullptr);

    bool IsOpened() const { return opened_; }
    void Open();
    void Close();
    void Toggle() { opened_ ? Close() : Open(); }

private:
    int OpenedWidth() const;
    void SlideTo(int width);

    bool opened_ = false;
    QPropertyAnimation* slide_;
};
