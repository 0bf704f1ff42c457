// The manager as its program runs it, for a test to end from outside: opens the session named in
// the second argument from the settings file named in the first, prints "opened WINDOW" (the
// viewer's window, in decimal) and runs until it is ended, taking SIGTERM and SIGINT as the
// program does.
#include "SessionTab.h"
#include "SettingsManager.h"
#include "TMainForm.h"
#include "TabSheetList.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 3)
        return 64;
    SettingsManager::SetDefaultFileName(QString::fromLocal8Bit(argv[1]));
    TMainForm form;
    TerminationSignals termination;
    termination.CloseOnSignal(form);
    form.resize(1000, 700);
    form.show();
    const QString name = QString::fromLocal8Bit(argv[2]);
    form.OpenSession(name);
    const SessionTab* tab = TabSheetList::Instance().Get(name);
    if (tab == nullptr)
        return 65;
    const auto tell = [tab] {
        std::printf("opened %lu\n", static_cast<unsigned long>(tab->Window));
        std::fflush(stdout);
    };
    if (tab->Captured())
        tell();
    else
        QObject::connect(tab, &SessionTab::Embedded, tell);
    return application.exec();
}
