// vncviewer-dialogs: the viewer's dialogs, in a program of their own so that the viewer itself
// loads no widgets. The viewer starts it when a dialog is wanted and talks with it through its
// standard input and output (docs/viewer-protocol.md).
#include "DialogHost.h"
#include "DisplayPlatform.h"
#include "ViewerLink.h"

#include <QApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
    bool valid = argc == 2;
    const quint32 transientFor = valid ? QByteArray(argv[1]).toUInt(&valid) : 0;
    if (!valid) {
        std::fprintf(stderr, "usage: vncviewer-dialogs WINDOW\n"
                             "  WINDOW: the X window the dialog stays above, 0 for none;\n"
                             "  the dialog and its data come on standard input.\n");
        return 2;
    }
    if (DisplayPlatform::Apply() == DisplayPlatform::Choice::NoXServer) {
        std::fprintf(stderr, "vncviewer-dialogs: %s\n", DisplayPlatform::NoXServerText);
        return 1;
    }
    // A viewer that has gone is seen as a write that fails, not a signal that kills.
    std::signal(SIGPIPE, SIG_IGN);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vncviewer"));
    ViewerLink link;
    DialogHost host(link, transientFor);
    return QApplication::exec();
}
