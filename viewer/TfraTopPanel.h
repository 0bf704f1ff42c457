#pragma once

#include "WindowSystem.h"

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QString>
#include <memory>

class QWidget;

namespace Ui {
class TfraTopPanel;
}

// The toolbar of one session tab: each button sends one message to the embedded viewer's window;
// Close also ends the session's tab.
//
// No button takes the keyboard focus, and after each command but Close the viewer has the keyboard
// again, so the user types on into the remote desktop.
//
// Thread: UI thread only. The messages go out through the window layer without waiting for the
// viewer; a viewer that has gone makes every button do nothing, without a message.
//
// Lifecycle: created by its session tab with no target; SetTarget gives it the viewer's window and
// the session name once the window is embedded; buttons pressed before that send to no window.
// After Close its page is hidden and it is not used again. The window layer must outlive it.
class TfraTopPanel : public QFrame {
    Q_OBJECT

public:
    // Sends through the process's window layer.
    explicit TfraTopPanel(QWidget* parent);
    TfraTopPanel(QWidget* parent, WindowSystem& windows);
    ~TfraTopPanel() override;
    TfraTopPanel(const TfraTopPanel&) = delete;
    TfraTopPanel& operator=(const TfraTopPanel&) = delete;

    void SetTarget(NativeWindow window, const QString& sessionName);
    NativeWindow ViewerWindow() const { return viewerWindow_; }
    const QString& SessionName() const { return sessionName_; }

    // The screen buttons for the number of screens the viewer reported: none before a report or
    // for a count below 1, two show "screen 1" and "screen2", three show all three, any other
    // count shows "screen 1" alone.
    void SetScreenCount(int count);
    // Lays the buttons out in a row (docked on top) or a column (docked on the left), the
    // separators across that line.
    void SetOrientation(Qt::Orientation orientation);
    // The width a column of the buttons needs to show every label whole.
    int ColumnWidth() const;

    // The buttons' pictures, 32 x 32, in the order of the buttons' "imageIndex" property.
    const QList<QIcon>& ImageList1() const { return imageList1_; }

    void CtrlAltDelClick();
    void SettingsClick();
    void ChatClick();
    void FileTransferClick();
    void Mon1Click();
    void Mon2Click();
    void Mon3Click();
    void SnapshotClick();
    // Asks the viewer to close, unregisters the session (which hides its page) and detaches the
    // viewer's window, so that a viewer that stays open becomes a top-level window again.
    void CloseClick();

private:
    void SendCommand(int command);
    void SendScreenChoice(qint32 screen);

    std::unique_ptr<Ui::TfraTopPanel> ui_;
    WindowSystem& windows_;
    QList<QIcon> imageList1_;
    NativeWindow viewerWindow_ = 0;
    QString sessionName_;
};
