#pragma once

#include <QProcess>
#include <QString>
#include <memory>

// openbox on the test's display, for the cases that need a window manager. The destructor stops
// and reaps it.
class Openbox {
public:
    // The running window manager, or none with the reason why it could not take the display.
    static std::unique_ptr<Openbox> Start(QString& whyNot);
    ~Openbox();
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

private:
    Openbox() = default;

    QProcess process_;
};
