// Starts like a second copy of the manager would: claims the settings file given as the first
// argument and exits with the outcome's number. With "--hold" a first claim stays, answering later
// starts and printing "raised" for each, until the process is ended. "--answer-within MS" waits
// that many milliseconds for a running copy's answer instead of the manager's own time;
// "--request TEXT" hands the running copy TEXT, which a holder prints as "open TEXT".
#include "SingleInstance.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 64;
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (argc >= 4 && std::strcmp(argv[2], "--answer-within") == 0)
        instance.SetAnswerTimeout(std::chrono::milliseconds(std::atoi(argv[3])));
    const QByteArray request =
        argc >= 4 && std::strcmp(argv[2], "--request") == 0 ? QByteArray(argv[3]) : QByteArray();
    const SingleInstance::Outcome outcome = instance.Claim(request);
    if (outcome != SingleInstance::Outcome::First || argc < 3 ||
        std::strcmp(argv[2], "--hold") != 0)
        return static_cast<int>(outcome);
    QObject::connect(&instance, &SingleInstance::ActivationRequested, [] {
        std::puts("raised");
        std::fflush(stdout);
    });
    QObject::connect(&instance, &SingleInstance::OpenRequested, [](const QByteArray& line) {
        std::printf("open %s\n", line.constData());
        std::fflush(stdout);
    });
    std::puts("holding");
    std::fflush(stdout);
    return application.exec();
}
