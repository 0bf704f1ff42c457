#pragma once

#include <QProcess>
#include <chrono>

// A program's process that, destroyed while the program runs, first closes the program's input and
// waits for it to end, at most grace, and only then kills it: a program that ends when its input
// ends does so as asked, and whichever way its owner goes, no program is left running or unreaped.
// QProcess's own destructor kills at once.
//
// The wait blocks the thread it runs on, so an owner on the UI thread destroys it only when
// nobody waits for that thread any more, as at the program's end.
class GracefulProcess : public QProcess {
    Q_OBJECT

public:
    GracefulProcess(std::chrono::milliseconds grace, QObject* parent = nullptr);
    ~GracefulProcess() override;
    GracefulProcess(const GracefulProcess&) = delete;
    GracefulProcess& operator=(const GracefulProcess&) = delete;

private:
    std::chrono::milliseconds grace_;
};
