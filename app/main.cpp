#include "SettingsManager.h"
#include "SingleInstance.h"
#include "TMainForm.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <exception>

namespace {

// A later start of the program on the same settings file hands over to this one: the window that
// takes the user's input (the password prompt while it shows) comes to the front.
void BringToFront() {
    QWidget* front = QApplication::activeModalWidget();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (front == nullptr && qobject_cast<TMainForm*>(widget) != nullptr)
            front = widget;
    }
    if (front == nullptr)
        return;
    front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
    front->raise();
    front->activateWindow();
}

} // namespace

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
    const QString settingsFile = SettingsManager::DefaultFileName();
    SingleInstance instance(settingsFile);
    switch (instance.Claim()) {
    case SingleInstance::Outcome::First:
        QObject::connect(&instance, &SingleInstance::ActivationRequested, &BringToFront);
        break;
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::AlreadyRunning:
        QMessageBox::information(
            nullptr, QStringLiteral("Corvisto  Manager"),
            QStringLiteral("Corvisto Manager already runs with the settings file \"%1\".")
                .arg(settingsFile));
        return 0;
    }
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
