#pragma once

#include "WindowSystem.h"

#include <QSize>
#include <QWidget>

// The panel that hosts a viewer's window. It has a native window of its own, the one announced to
// the viewer, and takes the viewer's reports sent to it: the remote picture's aspect ratio and the
// number of remote screens. A report applies when it arrives; an absurd value (a ratio of 0 or
// below, a negative count) changes nothing.
//
// Red shows wherever the viewer's window does not cover the panel. UI thread only.
class MyPanel : public QWidget {
    Q_OBJECT

public:
    explicit MyPanel(QWidget* parent = nullptr);
    ~MyPanel() override;

    double AspectRatio = 1.0;
    qint32 MonitorCount = 0;
    // The size of the remote picture shown, in its own pixels; empty until the viewer tells.
    QSize PictureSize;

    NativeWindow Handle() const { return handle_; }

Q_SIGNALS:
    void Resized();
    // The panel became visible: its tab was chosen.
    void Shown();
    void AspectRatioChanged();
    void MonitorCountChanged();
    // The user pressed a key that is the manager's (a ViewerMessage::ManagerKey) in the viewer.
    void ManagerKeyPressed(int key);
    void PictureSizeChanged();
    // The server would not take the desktop size the viewer asked for.
    void ResizeRefused();
    // The user chose another picture quality in the viewer's settings.
    void PictureQualityChosen(const QString& encoding, int jpegQuality, int compressLevel);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Register();
    void CopyDataReceived(int kind, qint32 payload);
    // The reports of the keyboard and the screen, beyond the ratio and the screen count.
    void KeyboardAndScreenReceived(int kind, qint32 payload);

    NativeWindow handle_ = 0;
};
