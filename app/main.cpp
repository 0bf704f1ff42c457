#include "DisplayPlatform.h"
#include "LaunchRequest.h"
#include "ProcessPrivacy.h"
#include "SettingsLocation.h"
#include "SettingsManager.h"
#include "SingleInstance.h"
#include "TMainForm.h"
#include "TerminationSignals.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

namespace {

const QString WindowTitle = QStringLiteral("Corvisto  Manager");

// Every other argument is a session to open (LaunchRequest).
std::optional<int> AnswerInformationRequest(int argc, char* argv[]) {
    const auto settingsFile = [] { return QFile::encodeName(SettingsManager::DefaultFileName()); };
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--help") {
            std::printf("Usage: corvisto-manager [--help | --version | vnc://[USER@]HOST[:PORT] | "
                        "FILE.vnc]\n"
                        "\n"
                        "Keeps VNC sessions as cards on a dashboard and opens each one in a tab of "
                        "its own.\n"
                        "A vnc:// link or a connection file opens that session, unsaved, in the "
                        "running manager\n"
                        "or in a new one. A password in a link is ignored.\n"
                        "Settings file: %s\n"
                        "\n"
                        "  --help     show this text and exit\n"
                        "  --version  show the version and the settings file in use, and exit\n",
                        settingsFile().constData());
            return 0;
        }
        if (argument == "--version") {
            std::printf("corvisto-manager %s\nSettings file: %s\n", CORVISTO_VERSION,
                        settingsFile().constData());
            return 0;
        }
    }
    return std::nullopt;
}

int ExplainMissingXServer(int argc, char* argv[]) {
    std::fprintf(stderr, "corvisto-manager: %s\n", DisplayPlatform::NoXServerText);
    // The box needs a display: the Wayland one where Qt can reach it; offscreen only keeps Qt from
    // aborting where it cannot, and shows nothing.
    qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
    QApplication application(argc, argv);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QMessageBox::critical(nullptr, WindowTitle,
                              QString::fromUtf8(DisplayPlatform::NoXServerText));
    return 1;
}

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
    ProcessPrivacy::CloseToOthers();
    if (const std::optional<int> answered = AnswerInformationRequest(argc, argv))
        return *answered;
    if (DisplayPlatform::Apply() == DisplayPlatform::Choice::NoXServer)
        return ExplainMissingXServer(argc, argv);
    QApplication application(argc, argv);
    // Lets a desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvisto.Manager"));
    const QString settingsFile = SettingsManager::DefaultFileName();
    // Chosen once: every later manager, and the single-instance claim, use this very file.
    SettingsManager::SetDefaultFileName(settingsFile);
    // A failure to make it is reported, naming the file, by the first save.
    SettingsLocation::MakeFolderFor(settingsFile);
    // The forms name the Windows fonts they were designed with; these are the closest families
    // that a Linux desktop has at the same pixel sizes.
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Semibold"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QString argumentError;
    const std::optional<LaunchRequest> launch = LaunchRequest::FromArguments(
        QApplication::arguments().mid(1), QDir::currentPath(), argumentError);
    if (!argumentError.isEmpty()) {
        // Never the argument itself: a link may carry a password.
        std::fprintf(stderr, "corvisto-manager: an argument is neither a vnc:// link nor a file; "
                             "see --help\n");
        return 2;
    }
    SingleInstance instance(settingsFile);
    switch (instance.Claim(launch ? launch->Encode() : QByteArray())) {
    case SingleInstance::Outcome::First:
        QObject::connect(&instance, &SingleInstance::ActivationRequested, &BringToFront);
        break;
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::AlreadyRunning:
        QMessageBox::information(
            nullptr, WindowTitle,
            QStringLiteral("Corvisto Manager already runs with the settings file \"%1\".")
                .arg(settingsFile));
        return 0;
    }
    try {
        VisualStyles::Apply(QStringLiteral("Windows10 Blue"));
        TMainForm mainForm;
        if (mainForm.StartupRefused())
            return 0;
        TerminationSignals termination;
        termination.CloseOnSignal(mainForm);
        mainForm.show();
        QObject::connect(&instance, &SingleInstance::OpenRequested, &mainForm,
                         [&mainForm](const QByteArray& line) {
                             if (const std::optional<LaunchRequest> request =
                                     LaunchRequest::Decode(line))
                                 mainForm.OpenLaunchRequest(*request);
                         });
        if (launch)
            mainForm.OpenLaunchRequest(*launch);
        application.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, WindowTitle, QString::fromLocal8Bit(error.what()));
        return 1;
    }
    return 0;
}
