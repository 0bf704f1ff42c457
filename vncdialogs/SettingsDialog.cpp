#include "SettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(const DialogMessage::OpenSettings& values) {
    setWindowTitle(QStringLiteral("Viewer settings"));
    auto* layout = new QVBoxLayout(this);

    const struct {
        QString text;
        bool on;
        DialogMessage::Setting setting;
    } boxes[] = {
        {QStringLiteral("View only (send no keys, mouse or clipboard)"), values.viewOnly,
         DialogMessage::Setting::ViewOnly},
        {QStringLiteral("Share the clipboard"), values.clipboardShared,
         DialogMessage::Setting::ClipboardShared},
        {QStringLiteral("Smooth scaling"), values.smooth, DialogMessage::Setting::Smooth},
    };
    for (const auto& box : boxes) {
        auto* check = new QCheckBox(box.text);
        check->setChecked(box.on);
        connect(check, &QCheckBox::toggled, this,
                [this, setting = box.setting](bool on) { Q_EMIT Changed(setting, on); });
        layout->addWidget(check);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}
