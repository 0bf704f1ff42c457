#include "SettingsDialog.h"

#include "ViewerWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(ViewerWindow& window)
    : QDialog(&window) {
    setWindowTitle(QStringLiteral("Viewer settings"));
    auto* layout = new QVBoxLayout(this);

    auto* viewOnly = new QCheckBox(QStringLiteral("View only (send no keys, mouse or clipboard)"));
    viewOnly->setChecked(window.ViewOnly());
    connect(viewOnly, &QCheckBox::toggled, &window, &ViewerWindow::SetViewOnly);

    auto* clipboard = new QCheckBox(QStringLiteral("Share the clipboard"));
    clipboard->setChecked(window.ClipboardShared());
    connect(clipboard, &QCheckBox::toggled, &window, &ViewerWindow::SetClipboardShared);

    auto* smooth = new QCheckBox(QStringLiteral("Smooth scaling"));
    smooth->setChecked(window.Smooth());
    connect(smooth, &QCheckBox::toggled, &window, &ViewerWindow::SetSmooth);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    layout->addWidget(viewOnly);
    layout->addWidget(clipboard);
    layout->addWidget(smooth);
    layout->addWidget(buttons);
}
