#include "TMainForm.h"

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Corvisto  Manager"));
    resize(1024, 700);
}
