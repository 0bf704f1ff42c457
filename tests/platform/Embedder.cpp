// platform-embedder CLASSNAME: embeds the window of that class into a host widget of its own,
// prints "embedded" once it has, and then runs until it is killed (a minute at most, so that it
// never outlives a broken test). Tests kill it to show what a manager that dies leaves behind.
#include "WindowSystem.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: platform-embedder CLASSNAME\n", stderr);
        return 2;
    }
    QWidget top;
    top.resize(400, 300);
    auto* host = new QWidget(&top);
    host->setAttribute(Qt::WA_NativeWindow);
    host->setGeometry(0, 0, 400, 300);
    top.show();

    WindowSystem& windows = WindowSystem::Instance();
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    NativeWindow viewer = 0;
    while ((viewer = windows.FindWindowByClass(QString::fromLocal8Bit(argv[1]))) == 0) {
        if (deadline.hasExpired())
            return 1;
        QThread::msleep(10);
    }
    windows.Reparent(viewer, host->winId());
    windows.Show(viewer);
    std::puts("embedded");
    std::fflush(stdout);
    QTimer::singleShot(std::chrono::minutes(1), &application, &QCoreApplication::quit);
    return application.exec();
}
