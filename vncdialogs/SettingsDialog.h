#pragma once

#include "DialogMessage.h"

#include <QDialog>

// The viewer's options that can change while it runs; each applies as soon as it is ticked or
// chosen, the picture's quality among them.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The boxes start from the viewer's values.
    explicit SettingsDialog(const DialogMessage::OpenSettings& values);

Q_SIGNALS:
    void Changed(DialogMessage::Setting setting, bool on);
    void PictureChanged(const DialogMessage::Picture& picture);
};
