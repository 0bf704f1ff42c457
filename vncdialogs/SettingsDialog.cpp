#include "SettingsDialog.h"

#include "ViewerMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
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

    // The encodings the session editor offers, in the order it offers them.
    auto* quality = new QFormLayout;
    auto* encoding = new QComboBox;
    encoding->setObjectName(QStringLiteral("cbEncoding"));
    for (const char* name : ViewerMessage::PictureEncodings)
        encoding->addItem(QString::fromLatin1(name));
    if (encoding->findText(values.picture.encoding) < 0)
        encoding->addItem(values.picture.encoding);
    encoding->setCurrentText(values.picture.encoding);
    auto* jpeg = new QSpinBox;
    jpeg->setObjectName(QStringLiteral("spnJpegQuality"));
    auto* compression = new QSpinBox;
    compression->setObjectName(QStringLiteral("spnCompressLevel"));
    for (QSpinBox* level : {jpeg, compression})
        level->setRange(0, 9);
    jpeg->setValue(values.picture.jpegQuality);
    compression->setValue(values.picture.compressLevel);
    quality->addRow(QStringLiteral("Encoding"), encoding);
    quality->addRow(QStringLiteral("JPEG quality (0-9)"), jpeg);
    quality->addRow(QStringLiteral("Compression level (0-9)"), compression);
    layout->addLayout(quality);
    const auto changed = [this, encoding, jpeg, compression] {
        Q_EMIT PictureChanged({encoding->currentText(), jpeg->value(), compression->value()});
    };
    connect(encoding, &QComboBox::currentTextChanged, this, changed);
    connect(jpeg, &QSpinBox::valueChanged, this, changed);
    connect(compression, &QSpinBox::valueChanged, this, changed);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}
