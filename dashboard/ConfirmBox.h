#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A question whose safe answer is the default: the button named action, and Cancel, which Enter,
// Escape and closing the box choose. True only when the user clicked action.
class ConfirmBox {
public:
    static bool Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                    const QString& text, const QString& action);

    ConfirmBox() = delete;
};
