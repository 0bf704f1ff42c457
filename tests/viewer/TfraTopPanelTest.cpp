#include "TfraTopPanel.h"

#include "RecordingWindowSystem.h"
#include "TabSheetList.h"
#include "ViewerCommandLine.h"
#include "ViewerOnPath.h"
#include "ViewerProcess.h"
#include "WaitUntil.h"

#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLayout>
#include <QToolButton>
#include <gtest/gtest.h>
#include <utility>

namespace {

constexpr NativeWindow Viewer = 0x2a00007;

QImage Picture(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

QToolButton* Button(const TfraTopPanel& panel, const char* name) {
    auto* button = panel.findChild<QToolButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

struct ButtonRow {
    const char* name;
    QString caption;
    QString hint;
    int imageIndex;
};

TEST(TfraTopPanel, ShowsTheButtonsInOrderWithTheirCaptionsHintsAndPictures) {
    RecordingWindowSystem windows;
    TfraTopPanel panel(nullptr, windows);
    panel.show();

    const QWidget* toolBar = panel.findChild<QWidget*>(u"ToolBar1"_qs);
    ASSERT_NE(toolBar, nullptr);
    QStringList order;
    for (int i = 0; i < toolBar->layout()->count(); ++i)
        order.append(toolBar->layout()->itemAt(i)->widget()->objectName());
    EXPECT_EQ(order, (QStringList{u"CtrlAltDel"_qs, u"Settings"_qs, u"ToolButton1"_qs, u"Chat"_qs,
                                  u"FileTransfer"_qs, u"Mon1"_qs, u"Mon2"_qs, u"Mon3"_qs,
                                  u"Snapshot"_qs, u"ToolButton4"_qs, u"Close"_qs}));
    EXPECT_EQ(toolBar->cursor().shape(), Qt::PointingHandCursor);

    const ButtonRow rows[] = {
        {"CtrlAltDel", u"Ctrl-Alt-Del"_qs, u"Ctrl-Alt-Del"_qs, 4},
        {"Settings", u"Settings"_qs, u"Settings"_qs, 3},
        {"Chat", u"Chat"_qs, u"Chat"_qs, 2},
        {"FileTransfer", u"File Transfer"_qs, u"File Transfer"_qs, 0},
        // The screen buttons have no hint.
        {"Mon1", u"screen 1"_qs, QString(), 5},
        {"Mon2", u"screen2"_qs, QString(), 6},
        {"Mon3", u"screen3"_qs, QString(), 7},
        {"Snapshot", u"Snapshot"_qs, u"Snapshot"_qs, 8},
        {"Close", u"Close"_qs, u"Close"_qs, 1},
    };
    for (const ButtonRow& row : rows) {
        const QToolButton* button = Button(panel, row.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), row.caption) << row.name;
        EXPECT_EQ(button->toolTip(), row.hint) << row.name;
        EXPECT_EQ(button->property("imageIndex").toInt(), row.imageIndex) << row.name;
        EXPECT_EQ(Picture(button->icon()), Picture(panel.ImageList1().at(row.imageIndex)))
            << row.name;
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << row.name;
        EXPECT_EQ(button->height(), 58) << row.name;
        EXPECT_GE(button->width(), 79) << row.name;
        EXPECT_EQ(button->font().family(), u"Segoe UI"_qs) << row.name;
        EXPECT_EQ(button->font().pixelSize(), 14) << row.name;
    }
    for (const char* separator : {"ToolButton1", "ToolButton4"}) {
        const auto* frame = panel.findChild<QFrame*>(QString::fromLatin1(separator));
        ASSERT_NE(frame, nullptr) << separator;
        EXPECT_EQ(frame->width(), 8) << separator;
    }
    EXPECT_EQ(panel.layout()->contentsMargins(), QMargins(8, 8, 8, 8));
}

TEST(TfraTopPanel, HasNineDistinctPicturesOf32Pixels) {
    RecordingWindowSystem windows;
    TfraTopPanel panel(nullptr, windows);
    const QList<QIcon>& images = panel.ImageList1();
    ASSERT_EQ(images.size(), 9);
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QImage picture = Picture(images.at(i));
        ASSERT_EQ(picture.size(), QSize(32, 32)) << i;
        EXPECT_GT(qAlpha(picture.pixel(16, 16)) + qAlpha(picture.pixel(16, 10)), 0)
            << "picture " << i << " is blank in the middle";
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_NE(picture, Picture(images.at(j))) << i << " and " << j;
    }
}

TEST(TfraTopPanel, ShowsTheScreenButtonsForTheReportedScreenCount) {
    struct Row {
        int count;
        bool mon1;
        bool mon2;
        bool mon3;
    };
    // A session that never connected reported no screen: it offers none to choose.
    const Row rows[] = {{0, false, false, false}, {1, true, false, false},
                        {2, true, true, false},   {3, true, true, true},
                        {4, true, false, false},  {-1, false, false, false}};
    RecordingWindowSystem windows;
    TfraTopPanel panel(nullptr, windows);
    panel.show();
    EXPECT_FALSE(Button(panel, "Mon1")->isVisible()) << "before any report";
    EXPECT_FALSE(Button(panel, "Mon2")->isVisible()) << "before any report";
    EXPECT_FALSE(Button(panel, "Mon3")->isVisible()) << "before any report";
    for (const Row& row : rows) {
        panel.SetScreenCount(row.count);
        EXPECT_EQ(Button(panel, "Mon1")->isVisible(), row.mon1) << row.count;
        EXPECT_EQ(Button(panel, "Mon2")->isVisible(), row.mon2) << row.count;
        EXPECT_EQ(Button(panel, "Mon3")->isVisible(), row.mon3) << row.count;
        for (const char* other :
             {"CtrlAltDel", "Settings", "Chat", "FileTransfer", "Snapshot", "Close"})
            EXPECT_TRUE(Button(panel, other)->isVisible()) << other << " with " << row.count;
    }
}

TEST(TfraTopPanel, KeepsItsTarget) {
    RecordingWindowSystem windows;
    TfraTopPanel panel(nullptr, windows);
    EXPECT_EQ(panel.ViewerWindow(), NativeWindow(0));
    EXPECT_TRUE(panel.SessionName().isEmpty());
    panel.SetTarget(Viewer, u"Office PC"_qs);
    EXPECT_EQ(panel.ViewerWindow(), Viewer);
    EXPECT_EQ(panel.SessionName(), u"Office PC"_qs);
    EXPECT_TRUE(windows.calls.isEmpty()) << "setting the target sends nothing";
}

TEST(TfraTopPanel, EachButtonSendsItsOneMessageToTheViewerAndGivesItTheKeys) {
    const QString viewer = QString::number(Viewer);
    const std::pair<const char*, QString> rows[] = {
        {"CtrlAltDel", u"SendCommand(%1, 110)"_qs.arg(viewer)},
        {"Settings", u"SendCommand(%1, 1007)"_qs.arg(viewer)},
        {"Chat", u"SendCommand(%1, 50112)"_qs.arg(viewer)},
        {"FileTransfer", u"SendCommand(%1, 50100)"_qs.arg(viewer)},
        {"Snapshot", u"SendCommand(%1, 50110)"_qs.arg(viewer)},
        // A screen choice carries the viewer's own window as its handle.
        {"Mon1", u"SendCopyData(%1, %1, 2, 0)"_qs.arg(viewer)},
        {"Mon2", u"SendCopyData(%1, %1, 2, 1)"_qs.arg(viewer)},
        // The third screen is numbered 3.
        {"Mon3", u"SendCopyData(%1, %1, 2, 3)"_qs.arg(viewer)},
    };
    RecordingWindowSystem windows;
    TfraTopPanel panel(nullptr, windows);
    panel.SetTarget(Viewer, u"Lab"_qs);
    panel.show();
    for (const auto& [name, expected] : rows) {
        windows.calls.clear();
        Button(panel, name)->click();
        // Then the keyboard goes back to the remote desktop.
        EXPECT_EQ(windows.calls, (QStringList{expected, u"FocusWindow(%1)"_qs.arg(viewer)}))
            << name;
    }
}

// Notes, at each close request and detach, whether the session is still registered.
class RegistryWatchingWindowSystem : public RecordingWindowSystem {
public:
    explicit RegistryWatchingWindowSystem(QString name)
        : name_(std::move(name)) {}

    void RequestClose(NativeWindow window) override {
        NoteRegistry();
        RecordingWindowSystem::RequestClose(window);
    }
    void Reparent(NativeWindow window, NativeWindow parent) override {
        NoteRegistry();
        RecordingWindowSystem::Reparent(window, parent);
    }

private:
    void NoteRegistry() {
        calls.append(TabSheetList::Instance().Exists(name_) ? u"registered"_qs
                                                            : u"unregistered"_qs);
    }

    QString name_;
};

TEST(TfraTopPanel, CloseAsksTheViewerToCloseThenUnregistersThenDetaches) {
    const QString name = u"Office PC"_qs;
    const QString other = u"Other"_qs;
    RegistryWatchingWindowSystem windows(name);
    TfraTopPanel panel(nullptr, windows);
    panel.SetTarget(Viewer, name);
    TabSheetList::Instance().Add(name, nullptr);
    TabSheetList::Instance().Add(other, nullptr);

    Button(panel, "Close")->click();

    const QString viewer = QString::number(Viewer);
    EXPECT_EQ(windows.calls, (QStringList{u"registered"_qs, u"RequestClose(%1)"_qs.arg(viewer),
                                          u"unregistered"_qs, u"Reparent(%1, 0)"_qs.arg(viewer)}));
    EXPECT_TRUE(TabSheetList::Instance().Exists(other)) << "only its own session is removed";
    TabSheetList::Instance().Remove(other);
}

class TfraTopPanelWithViewer : public ViewerOnPath {
protected:
    QString LogFile() const { return PathOf(u"messages.log"_qs); }
    QStringList Log() const {
        QStringList lines = QString::fromUtf8(ReadBytes(LogFile())).split(u'\n');
        lines.removeLast();
        return lines;
    }
};

// The whole road: the session's arguments start the fake viewer in the real one's place, the
// window is found under the class of a name with a blank, and every button's message arrives.
TEST_F(TfraTopPanelWithViewer, DrivesAViewerStartedFromTheSessionsArguments) {
    InstallViewer("exec \"" CORVISTO_FAKE_VIEWER_PATH "\" \"$@\" --log \"" +
                  QFile::encodeName(LogFile()) + "\"\n");
    const QString name = u"Office PC"_qs;
    SessionRecord record;
    record.host = u"127.0.0.1"_qs;
    record.encoder = u"video"_qs;
    record.cursorType = 2;
    ViewerProcess process;
    QByteArray password = "\n";
    ASSERT_TRUE(
        process.Start(u"vncviewer.exe"_qs, ViewerCommandLine::Arguments(name, record), password));
    ASSERT_GT(WaitForViewer(), 0);
    WindowSystem& windows = WindowSystem::Instance();
    NativeWindow viewer = 0;
    ASSERT_TRUE(WaitUntil([&] {
        viewer = windows.FindWindowByClass(u"vnc_"_qs + name);
        return viewer != 0;
    }));

    TfraTopPanel panel(nullptr);
    panel.SetTarget(viewer, name);
    const QString handle = u"0x"_qs + QString::number(viewer, 16);
    const std::pair<const char*, QString> rows[] = {
        {"CtrlAltDel", u"command 110"_qs},
        {"Settings", u"command 1007"_qs},
        {"Chat", u"command 50112"_qs},
        {"FileTransfer", u"command 50100"_qs},
        {"Mon1", u"copydata kind=2 handle=%1 payload=0"_qs.arg(handle)},
        {"Mon2", u"copydata kind=2 handle=%1 payload=1"_qs.arg(handle)},
        {"Mon3", u"copydata kind=2 handle=%1 payload=3"_qs.arg(handle)},
        {"Snapshot", u"command 50110"_qs},
        {"Close", u"close"_qs},
    };
    QStringList expected;
    for (const auto& [button, line] : rows) {
        Button(panel, button)->click();
        expected.append(line);
        EXPECT_TRUE(WaitUntil([&] { return Log() == expected; }))
            << button << ": " << Log().join(u" | "_qs).toStdString();
    }
    EXPECT_TRUE(WaitUntil([&] { return windows.FindWindowByClass(u"vnc_"_qs + name) == 0; }))
        << "the viewer closed on the request";
}

} // namespace
