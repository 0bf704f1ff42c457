#include "TMainForm.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The forms name the Windows fonts they were designed with; these are the closest families
    // that a Linux desktop has at the same pixel sizes.
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Semibold"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    try {
        VisualStyles::Apply(QStringLiteral("Windows10 Blue"));
        TMainForm mainForm;
        if (mainForm.StartupRefused())
            return 0;
        mainForm.show();
        application.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Corvisto  Manager"),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
