#pragma once

#include <QDialog>

class ViewerWindow;

// The viewer's options that can change while it runs; each applies as soon as it is ticked.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(ViewerWindow& window);
};
