#include "TMainForm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    TMainForm mainForm;
    mainForm.show();
    application.exec();
    return 0;
}
