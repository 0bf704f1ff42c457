#pragma once

#include <QString>
#include <QWidget>

// The header of one group on the dashboard: an arrow that points down while the group is open and
// right while it is collapsed, the group's own name indented by its depth, and how many sessions
// it holds ("Floor 2 (4)"). A click, Enter or Space asks for the group to be collapsed or opened;
// Left collapses and Right opens. It only shows and asks: the dashboard keeps the state
// (GroupTree) and gives the header the row to show, so that one header can show any group.
//
// One light widget without a native window, as high as HeaderHeight and as wide as the row it is
// given. UI thread.
class TGroupHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int HeaderHeight = 34;
    static constexpr int IndentPerLevel = 20;

    explicit TGroupHeader(QWidget* parent = nullptr);

    void Show(const QString& path, const QString& title, int depth, int count, bool collapsed);
    const QString& Path() const { return path_; }
    bool Collapsed() const { return collapsed_; }
    // What the header reads as: "Floor 2 (4)".
    QString Text() const;

Q_SIGNALS:
    // The user asked for the group to be collapsed (true) or opened (false).
    void ToggleRequested(const QString& path, bool collapse);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString path_;
    QString title_;
    int depth_ = 0;
    int count_ = 0;
    bool collapsed_ = false;
};
